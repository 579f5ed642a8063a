// One application object for every GUI test, on Qt's offscreen platform: no display needed.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "ui/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // CTest sets it too; test discovery runs the program without that environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tarvel::TTarvelApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
