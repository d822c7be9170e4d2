#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <array>
#include <vector>

#include "tests/app/FormsFixture.h"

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

struct Layout {
    QSize table;
    Widths columns;
    int row1Top;  // "Стоп", the step counter
    int row2Top;  // "Очистить", "Прочитать из Ведлы", "Записать в Ведлу"
    int row3Top;  // "Закрыть", "Сохранить", "Открыть", "О программе"
    int progressTop;
    int groupTop;
};

void ExpectLayout(const MainWindow *window, const Layout &expected) {
    EXPECT_EQ(window->articleGrid->geometry(), QRect(QPoint(8, 32), expected.table));
    EXPECT_EQ(ColumnWidths(window), expected.columns);
    struct Control {
        const char *name;
        QWidget *widget;
        QPoint at;
    };
    // Horizontal positions never change; only the tops follow the bottom edge.
    const std::vector<Control> controls = {
        {"stopButton", window->stopButton, {240, expected.row1Top}},
        {"stepCounter", window->stepCounter, {496, expected.row1Top}},
        {"clearButton", window->clearButton, {240, expected.row2Top}},
        {"readButton", window->readButton, {320, expected.row2Top}},
        {"writeButton", window->writeButton, {448, expected.row2Top}},
        {"closeButton", window->closeButton, {512, expected.row3Top}},
        {"saveButton", window->saveButton, {432, expected.row3Top}},
        {"openButton", window->openButton, {352, expected.row3Top}},
        {"aboutButton", window->aboutButton, {240, expected.row3Top}},
        {"progressBar", window->progressBar, {232, expected.progressTop}},
        {"connectionBox", window->connectionBox, {8, expected.groupTop}},
    };
    for (const Control &c : controls) {
        EXPECT_EQ(c.widget->pos(), c.at) << c.name;
    }
    EXPECT_EQ(window->progressBar->size(), QSize(353, 16));
    EXPECT_EQ(window->connectionBox->size(), QSize(217, 126));
    EXPECT_EQ(window->readButton->size(), QSize(113, 25));
}

const Layout kAtDesignSize = {
    {577, 161}, {30, 38, 88, 51, 64, 40, 40, 40, 40, 11, 57, 47}, 240, 272, 304, 208, 203};
const Layout kAt800x600 = {
    {768, 398}, {39, 50, 117, 67, 85, 53, 53, 53, 53, 14, 75, 62}, 477, 509, 541, 445, 440};
const Layout kAt1202x726 = {
    {1154, 524}, {60, 76, 176, 102, 128, 80, 80, 80, 80, 22, 114, 94}, 603, 635, 667, 571, 566};

TEST_F(FormsTest, ColumnsKeepTheirInitialWidthsUntilTheFirstSizeChange) {
    EXPECT_EQ(ColumnWidths(window), (Widths{40, 40, 75, 51, 64, 40, 40, 40, 40, 11, 57, 47}));
    EXPECT_EQ(window->articleGrid->size(), QSize(577, 161));
}

TEST_F(FormsTest, SizeChangeRequestsAreRaisedToTheMinimumAndLaidOut) {
    struct Case {
        int width, height;
        int allowedWidth, allowedHeight;
        const Layout *layout;  // nullptr: not checked
    };
    const std::vector<Case> cases = {
        {300, 200, 601, 363, &kAtDesignSize}, {700, 100, 700, 363, nullptr},
        {500, 700, 601, 700, nullptr},        {601, 363, 601, 363, &kAtDesignSize},
        {800, 600, 800, 600, &kAt800x600},    {1202, 726, 1202, 726, &kAt1202x726},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        int width = c.width;
        int height = c.height;
        bool allowed = false;
        window->FormCanResize(width, height, allowed);
        EXPECT_TRUE(allowed);
        EXPECT_EQ(width, c.allowedWidth);
        EXPECT_EQ(height, c.allowedHeight);
        if (c.layout != nullptr) {
            ExpectLayout(window, *c.layout);
        }
    }
}

TEST_F(FormsTest, ResizingTheWindowLaysItOut) {
    struct Case {
        int width, height;
        QSize client;
        const Layout *layout;
    };
    const std::vector<Case> cases = {
        {800, 600, {792, 573}, &kAt800x600},    {1202, 726, {1194, 699}, &kAt1202x726},
        {300, 200, {593, 336}, &kAtDesignSize},  // held at the minimum
        {800, 600, {792, 573}, &kAt800x600},    {601, 363, {593, 336}, &kAtDesignSize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ResizeOuter(c.width, c.height);
        EXPECT_EQ(window->size(), c.client);
        ExpectLayout(window, *c.layout);
    }
}

TEST_F(FormsTest, DraggedColumnWidthsLastUntilTheNextSizeChange) {
    ResizeOuter(800, 600);
    window->articleGrid->horizontalHeader()->resizeSection(1, 200);  // column 2
    EXPECT_EQ(window->articleGrid->ColWidth(2), 200);
    ResizeOuter(801, 600);
    EXPECT_EQ(window->articleGrid->ColWidth(2), (801 * 577 / 601) * 88 / 577);
}

}  // namespace
}  // namespace vedla::test
