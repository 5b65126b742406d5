/*
 * Declares the line splitter's test; Qt Test feeds it from the slot with the "_data" suffix.
 */
#pragma once

#include <QObject>

class LineSplitterTest : public QObject {
  Q_OBJECT
 private slots:
  void framesAsTheService_data();
  void framesAsTheService();
};
