// Creates the program's three windows as start-up does and shows the main window.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "app/AboutDialog.h"
#include "app/ArticleGrid.h"
#include "app/Forms.h"
#include "app/MainWindow.h"
#include "app/RecordErrorDialog.h"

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
        Form1->resize(width - MainWindow::kFrameWidth, height - MainWindow::kFrameHeight);
    }
};

}  // namespace vedla::test
