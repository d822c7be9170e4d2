// The main window's layout on a size change: the minimum holds, the table grows with
// the window, the controls below it follow the bottom edge, and nothing overlaps.
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <array>
#include <string>
#include <vector>

#include "app/ArticleGrid.h"
#include "operations/Folders.h"
#include "tests/app/FormsFixture.h"
#include "tests/support/ScriptedDialogs.h"

namespace vedla::test {
namespace {

using Widths = std::array<int, kColumnCount>;

Widths ColumnWidths(const MainWindow *window) {
    Widths widths{};
    for (int col = 0; col < kColumnCount; ++col) {
        widths[static_cast<std::size_t>(col)] = window->articleGrid->ColWidth(col);
    }
    return widths;
}

// The controls of the window's client area, each laid out on its own.
std::vector<QWidget *> Controls(const MainWindow *window) {
    return {window->articleGrid, window->progressBar, window->closeButton, window->saveButton,
            window->openButton,  window->stopButton,  window->clearButton, window->readButton,
            window->writeButton, window->aboutButton, window->stepCounter, window->connectionBox};
}

// The controls below the table: they keep their distance to the bottom edge.
std::vector<QWidget *> BottomControls(const MainWindow *window) {
    return {window->progressBar, window->closeButton, window->saveButton,   window->openButton,
            window->stopButton,  window->clearButton, window->readButton,   window->writeButton,
            window->aboutButton, window->stepCounter, window->connectionBox};
}

struct Placement {
    QRect geometry;
    int fromBottom;  // client height less the control's top
};

std::vector<Placement> Placements(const MainWindow *window) {
    std::vector<Placement> placements;
    for (QWidget *control : BottomControls(window)) {
        placements.push_back({control->geometry(), window->height() - control->y()});
    }
    return placements;
}

// What every layout must give: no two controls overlap, all lie inside the client
// area, the controls below the table stay where `design` had them relative to the
// bottom edge and the left, with their sizes, and the table reaches down to them.
void ExpectSoundLayout(const MainWindow *window, const std::vector<Placement> &design) {
    const std::vector<QWidget *> controls = Controls(window);
    const QRect client = window->rect();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(client.contains(controls[i]->geometry()))
            << controls[i]->objectName().toStdString() << " #" << i;
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << "controls #" << i << " and #" << j << " overlap";
        }
    }
    const std::vector<Placement> now = Placements(window);
    for (std::size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i].fromBottom, design[i].fromBottom) << "control #" << i;
        EXPECT_EQ(now[i].geometry.x(), design[i].geometry.x()) << "control #" << i;
        EXPECT_EQ(now[i].geometry.size(), design[i].geometry.size()) << "control #" << i;
    }
    // The table ends a little above the progress bar and the connection box.
    const int tableBottom = window->articleGrid->geometry().bottom();
    EXPECT_LT(tableBottom, window->connectionBox->y());
    EXPECT_GT(tableBottom, window->connectionBox->y() - 20);
}

TEST_F(FormsTest, ColumnsKeepTheirInitialWidthsUntilTheFirstSizeChange) {
    EXPECT_EQ(ColumnWidths(window), (Widths{40, 40, 75, 51, 64, 40, 40, 40, 40, 11, 57, 47}));
    EXPECT_EQ(window->articleGrid->size(), QSize(577, 161));
}

TEST_F(FormsTest, SizeChangeRequestsAreRaisedToTheMinimum) {
    struct Case {
        const char *what;
        int width, height;
        int allowedWidth, allowedHeight;
    };
    const std::vector<Case> cases = {
        {"both below", 300, 200, 601, 363},   {"height below", 700, 100, 700, 363},
        {"width below", 500, 700, 601, 700},  {"the minimum itself", 601, 363, 601, 363},
        {"both above", 1202, 726, 1202, 726},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int width = c.width;
        int height = c.height;
        bool allowed = false;
        window->FormCanResize(width, height, allowed);
        EXPECT_TRUE(allowed);
        EXPECT_EQ(width, c.allowedWidth);
        EXPECT_EQ(height, c.allowedHeight);
    }
}

TEST_F(FormsTest, ResizingTheWindowLaysItOutSoundly) {
    const std::vector<Placement> design = Placements(window);
    const QSize minimum = window->size();
    int lastGridWidth = window->articleGrid->width();
    struct Case {
        int width, height;  // outer
        bool wider;         // than the size before
    };
    const std::vector<Case> cases = {
        {800, 600, true}, {1202, 726, true}, {300, 200, false}, {800, 600, true}, {601, 363, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ResizeOuter(c.width, c.height);
        EXPECT_EQ(window->size(),
                  QSize(std::max(c.width - MainWindow::kFrameWidth, minimum.width()),
                        std::max(c.height - MainWindow::kFrameHeight, minimum.height())));
        ExpectSoundLayout(window, design);
        const int gridWidth = window->articleGrid->width();
        EXPECT_EQ(gridWidth > lastGridWidth, c.wider);
        // The table stays within the right edge and grows with the window.
        EXPECT_LE(window->articleGrid->geometry().right(), window->width());
        EXPECT_GE(gridWidth, window->width() * 95 / 100);
        lastGridWidth = gridWidth;
        // Columns share out the table's width in the same proportions at every size.
        const Widths widths = ColumnWidths(window);
        int sum = 0;
        for (int width : widths) {
            EXPECT_GT(width, 0);
            sum += width;
        }
        EXPECT_LE(sum, gridWidth);
        EXPECT_GT(sum, gridWidth * 9 / 10);
        EXPECT_GT(widths[2], widths[1]) << "the name column is wider than the code column";
    }
}

// A width the operator dragged is kept when the window lays its columns out again;
// the other columns share the rest of the room in their proportions.
TEST_F(FormsTest, DraggedColumnWidthsSurviveASizeChange) {
    ResizeOuter(800, 600);
    const Widths before = ColumnWidths(window);
    window->articleGrid->horizontalHeader()->resizeSection(1, 200);  // column 2
    ResizeOuter(1000, 700);
    const Widths after = ColumnWidths(window);
    EXPECT_EQ(after[2], 200);
    const int gridWidth = window->articleGrid->width();
    int sum = 0;
    for (std::size_t col = 0; col < after.size(); ++col) {
        sum += after[col];
        if (col != 2) {
            EXPECT_GT(after[col], before[col]) << "column " << col << " grows with the window";
        }
    }
    // The room the proportions give is shared out to within a pixel a column.
    EXPECT_LE(sum, gridWidth * 546 / 577);
    EXPECT_GE(sum, gridWidth * 546 / 577 - 11);
    EXPECT_GT(after[4], after[1]);  // "Количество" (64) stays wider than "Код" (38)
    EXPECT_EQ(after[5], after[8]);  // equal shares, equal widths

    // "Ширина столбцов по окну" forgets the operator's widths.
    ResizeOuter(800, 600);
    EXPECT_EQ(ColumnWidths(window)[2], 200);
    window->articleGrid->layoutWidthsAction->trigger();
    EXPECT_EQ(ColumnWidths(window), (Widths{39, 50, 117, 67, 85, 53, 53, 53, 53, 14, 75, 62}));
    ResizeOuter(1202, 726);
    EXPECT_EQ(ColumnWidths(window), (Widths{60, 76, 176, 102, 128, 80, 80, 80, 80, 22, 114, 94}));
}

TEST_F(FormsTest, DraggedColumnWidthsSurviveARestart) {
    ScriptedDialogs dialogs;
    ResizeOuter(900, 500);
    window->articleGrid->horizontalHeader()->resizeSection(1, 150);  // column 2
    window->articleGrid->SetHandWidth(0, 55);  // as a drag in the corner sets it
    window->closeButton->click();              // the settings are saved on closing
    ASSERT_FALSE(window->isVisible());

    MainWindow next;
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_EQ(next.articleGrid->ColWidth(2), 150);
    EXPECT_EQ(next.articleGrid->ColWidth(0), 55);
    EXPECT_EQ(next.articleGrid->HandWidth(2), 150);
    EXPECT_EQ(next.articleGrid->HandWidth(1), 0);
    // And they stay through the next size change there.
    next.resize(1100 - MainWindow::kFrameWidth, 600 - MainWindow::kFrameHeight);
    EXPECT_EQ(next.articleGrid->ColWidth(2), 150);
    EXPECT_EQ(next.articleGrid->ColWidth(0), 55);
}

TEST_F(FormsTest, RememberedColumnWidthsAreTakenOnlyWhenTheyAreTwelveWidths) {
    struct Case {
        const char *what;
        QStringList remembered;
        int nameWidth;  // column 2 at the design size
    };
    const QStringList twelve = {"0", "0", "150", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    const auto with = [&twelve](qsizetype col, const char *width) {
        QStringList widths = twelve;
        widths[col] = QString::fromLatin1(width);
        return widths;
    };
    const std::vector<Case> cases = {
        {"twelve widths", twelve, 150},
        {"eleven widths", twelve.mid(1), 75},
        {"a width that is no number", with(2, "wide"), 75},
        {"a negative width", with(0, "-1"), 75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            QSettings settings(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
            settings.clear();
            settings.setValue(QStringLiteral("grid/columnWidths"), c.remembered);
        }
        MainWindow next;
        next.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
        EXPECT_EQ(next.articleGrid->ColWidth(2), c.nameWidth);
        EXPECT_EQ(next.articleGrid->ColWidth(1), 40);
    }
}

}  // namespace
}  // namespace vedla::test
