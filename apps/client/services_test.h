/*
 * Declares the service container's Qt Test class, whose private slots run as tests, the _data one
 * supplying rows.
 */
#pragma once

#include <QObject>

class ServicesTest : public QObject {
  Q_OBJECT
 private slots:
  void createBuildsInTheFixedOrder();
  void preferencesSurviveARestart();
  void siteFollowsTheAnsweringAddress();
  void plansPageAndItsFallback();
  void connectionCheckAndReport();
  void apiErrorMessages_data();
  void apiErrorMessages();
};
