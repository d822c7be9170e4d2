#include <gtest/gtest.h>

#include "app/Application.h"

int main(int argc, char **argv) {
    // Test discovery runs the program at build time, where there may be no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    vedla::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
