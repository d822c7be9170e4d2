// Creates the program's three windows as start-up does and shows the main window.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "Forms.h"
#include "StringGrid.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

namespace vedla::test {

class FormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateForms();
        Form1->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }
    void TearDown() override { DestroyForms(); }

    // Resizes the main window to an outer size, as the window manager would.
    static void ResizeOuter(int width, int height) {
        Form1->resize(width - TForm1::kFrameWidth, height - TForm1::kFrameHeight);
    }
};

}  // namespace vedla::test
