// Creates the program's three windows as start-up does and shows the main window.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "app/Forms.h"
#include "app/StringGrid.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"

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
