/*
 * Lists the model tests as private slots, which Qt Test runs in order.
 */
#pragma once

#include <QObject>

class ModelsTest : public QObject {
  Q_OBJECT
 private slots:
  void reduceMotionFollowsTheEnvironment();
  void flagsArePaintedRound();
  void vpnModelReadsTheController();
  void latencyModelMeasuresTheLocations();
};
