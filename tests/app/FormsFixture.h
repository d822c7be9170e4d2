// Creates the main window (with its dialogs) as start-up does and shows it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <QTest>
#include <memory>

#include "app/AboutDialog.h"
#include "app/ArticleGrid.h"
#include "app/MainWindow.h"
#include "app/RecordErrorDialog.h"
#include "operations/Folders.h"

namespace vedla::test {

class FormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test's window starts as a first start does: nothing remembered.
        std::filesystem::remove(SettingsPath());
        owned_ = std::make_unique<MainWindow>();
        window = owned_.get();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override { owned_.reset(); }

    // Resizes the main window to an outer size, as the window manager would.
    void ResizeOuter(int width, int height) {
        window->resize(width - MainWindow::kFrameWidth, height - MainWindow::kFrameHeight);
    }

    MainWindow *window = nullptr;

  private:
    std::unique_ptr<MainWindow> owned_;
};

}  // namespace vedla::test
