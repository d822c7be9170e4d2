#include "app/ArticleGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QUndoCommand>
#include <QValidator>
#include <algorithm>
#include <limits>
#include <optional>

#include "app/HeldCell.h"
#include "table/Cp1251.h"

using vedla::Column;
using vedla::ColumnIndex;
using vedla::kColumnCount;
using vedla::kRecordCount;

namespace {

// The store's row-number column is the grid's vertical header; its fields, from
// Column::Code on, are the grid's item columns, counted from 0.
constexpr int kRowNumberColumn = ColumnIndex(Column::RowNumber);
constexpr int kFirstFieldColumn = ColumnIndex(Column::Code);
constexpr int kItemColumns = kColumnCount - kFirstFieldColumn;
constexpr int TableColumn(int itemColumn) {
    return itemColumn + kFirstFieldColumn;
}
constexpr int ItemColumn(int tableColumn) {
    return tableColumn - kFirstFieldColumn;
}

// Windows-1251 to the text shown on the screen.
QString ToDisplay(const std::string &cp1251) {
    return QString::fromStdString(vedla::ToUtf8(cp1251));
}

// A cell as painted: at most its first kShownCharacters characters, followed by "…"
// when there is more. Painting a text costs time by its length, on every repaint.
QString ToShownCell(const std::string &cp1251) {
    if (cp1251.size() <= ArticleGrid::kShownCharacters) {
        return ToDisplay(cp1251);
    }
    return ToDisplay(cp1251.substr(0, ArticleGrid::kShownCharacters)) + QChar(0x2026);
}

// The Windows-1251 text of an edited cell, or nothing when the text holds a
// character the store cannot hold or one that no cell may hold (CellTextAllowed).
std::optional<std::string> ToCellText(const QString &text) {
    auto cp1251 = vedla::TryToCp1251(text.toStdString());
    if (!cp1251 || !vedla::CellTextAllowed(*cp1251)) {
        return std::nullopt;
    }
    return cp1251;
}

// Accepts a text only when ToCellText does, so that such a character never gets
// into a cell.
class CellTextValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override {
        return ToCellText(input) ? Acceptable : Invalid;
    }
};

// Splits a tab-separated block into rows of cells: lines end with "\n" or "\r\n",
// and a final line end ends the last row rather than starting an empty one.
std::vector<QStringList> SplitBlock(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    std::vector<QStringList> rows;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        rows.push_back(line.split(QLatin1Char('\t')));
    }
    return rows;
}

// A cell's text as a message quotes it: short, in «».
QString Quoted(const QString &text) {
    constexpr int kQuoted = 30;
    return QStringLiteral("«") +
           (text.size() > kQuoted ? text.left(kQuoted) + QChar(0x2026) : text) +
           QStringLiteral("»");
}

// The header of a store column, as the screen shows it.
QString ColumnTitle(int col) {
    return ToDisplay(vedla::ArticleTable::Headers()[static_cast<std::size_t>(col)]);
}

}  // namespace

// One change of a data cell by the operator.
struct CellChange {
    int col;
    int row;
    std::string before;
    std::string after;
};

// An undoable step that changes data cells: an edit (one cell) or a paste (a block).
// Doing and undoing it makes its first cell the current one.
class CellsCommand : public QUndoCommand {
  public:
    CellsCommand(ArticleGrid *grid, std::vector<CellChange> changes, const QString &text)
        : QUndoCommand(text), grid_(grid), changes_(std::move(changes)) {}

    void redo() override { Apply(true); }
    void undo() override { Apply(false); }

  private:
    void Apply(bool forward);

    ArticleGrid *grid_;
    std::vector<CellChange> changes_;
};

// An undoable step that replaces the whole table. It keeps the other table and swaps
// it with the grid's each way.
class TableCommand : public QUndoCommand {
  public:
    TableCommand(ArticleGrid *grid, vedla::ArticleTable other)
        : QUndoCommand(QStringLiteral("Замена таблицы")), grid_(grid), other_(std::move(other)) {}

    void redo() override { Swap(); }
    void undo() override { Swap(); }

  private:
    void Swap();

    ArticleGrid *grid_;
    vedla::ArticleTable other_;
};

// The grid's model: data rows 1..3000 and the field columns of the store as items,
// row 0 as the horizontal header and the row-number column as the vertical header.
class ArticleTableModel : public QAbstractTableModel {
  public:
    explicit ArticleTableModel(ArticleGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : kRecordCount;
    }
    int columnCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : kItemColumns;
    }

    QVariant data(const QModelIndex &index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
            return {};
        }
        if (role == Qt::ToolTipRole || role == ArticleGrid::kHeldOtherwiseRole) {
            const auto held =
                vedla::HeldDifference(grid_->table_, TableColumn(index.column()), index.row() + 1);
            if (role == ArticleGrid::kHeldOtherwiseRole) {
                return held.has_value();
            }
            return held ? QStringLiteral("В ЭККА будет записано: «%1»").arg(ToDisplay(*held))
                        : QVariant();
        }
        if (role != Qt::DisplayRole && role != Qt::EditRole) {
            return {};
        }
        const std::string &cell = grid_->table_.Cell(TableColumn(index.column()), index.row() + 1);
        return role == Qt::DisplayRole ? ToShownCell(cell) : ToDisplay(cell);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Vertical && section >= 0 && grid_->RowMarked(section + 1)) {
            switch (role) {
                case Qt::DisplayRole:
                    return QLatin1Char('*') +
                           ToDisplay(grid_->table_.Cell(Column::RowNumber, section + 1));
                case Qt::ToolTipRole:
                    return QStringLiteral("Изменено: в ЭККА записано иначе");
                case Qt::FontRole: {
                    QFont font = grid_->font();
                    font.setBold(true);
                    return font;
                }
                default:
                    break;
            }
        }
        if (role != Qt::DisplayRole || section < 0) {
            return {};
        }
        if (orientation == Qt::Horizontal) {
            return section < kItemColumns ? ToDisplay(grid_->table_.Cell(TableColumn(section), 0))
                                          : QVariant();
        }
        return section < kRecordCount
                   ? ToDisplay(grid_->table_.Cell(Column::RowNumber, section + 1))
                   : QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override {
        if (!index.isValid()) {
            return Qt::NoItemFlags;
        }
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        if (grid_->editing_) {
            f |= Qt::ItemIsEditable;
        }
        return f;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole ||
            !grid_->editing_) {
            return false;
        }
        const int col = TableColumn(index.column());
        const int row = index.row() + 1;
        const QString text = value.toString();
        // An unchanged text keeps its bytes, even bytes that have no character.
        if (text == ToDisplay(grid_->table_.Cell(col, row))) {
            return true;
        }
        auto cp1251 = ToCellText(text);
        if (!cp1251) {
            return false;
        }
        grid_->history_.push(
            new CellsCommand(grid_, {{col, row, grid_->table_.Cell(col, row), std::move(*cp1251)}},
                             QStringLiteral("Правка")));
        return true;
    }

    void CellChanged(int col, int row) {
        if (row == 0 && col == kRowNumberColumn) {
            UpdateCorner();
        } else if (row == 0) {
            emit headerDataChanged(Qt::Horizontal, ItemColumn(col), ItemColumn(col));
        } else if (col == kRowNumberColumn) {
            emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
        } else {
            const QModelIndex i = index(row - 1, ItemColumn(col));
            emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
        }
    }

    // Data cells cols col0..col1, rows row0..row1 of the store changed.
    void CellsChanged(int col0, int row0, int col1, int row1) {
        emit dataChanged(index(row0 - 1, ItemColumn(col0)), index(row1 - 1, ItemColumn(col1)),
                         {Qt::DisplayRole, Qt::EditRole});
    }

    void AllChanged() {
        emit headerDataChanged(Qt::Horizontal, 0, kItemColumns - 1);
        emit headerDataChanged(Qt::Vertical, 0, kRecordCount - 1);
        emit dataChanged(index(0, 0), index(kRecordCount - 1, kItemColumns - 1),
                         {Qt::DisplayRole, Qt::EditRole});
        UpdateCorner();
    }

  private:
    void UpdateCorner() {
        if (grid_->corner_ != nullptr) {
            grid_->corner_->update();
        }
    }

    ArticleGrid *grid_;
};

// Opens the in-place editor: a line edit that refuses characters Windows-1251
// cannot hold and those no cell may hold (the keystroke or the paste is dropped and
// the system beeps).
class CellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setValidator(new CellTextValidator(line));
            // A line edit cuts its text at 32767 characters unless told otherwise;
            // a cell from a file can be longer, and opening it must not cut it.
            line->setMaxLength(std::numeric_limits<int>::max());
            line->setFrame(false);
            QObject::connect(line, &QLineEdit::inputRejected, line, [] { QApplication::beep(); });
        }
        open_ = editor;
        return editor;
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override {
        if (editor == open_) {
            open_ = nullptr;
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    QWidget *OpenEditor() const { return open_; }

    // A cell that the register will hold otherwise gets a small triangle in its top
    // right corner.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!index.data(ArticleGrid::kHeldOtherwiseRole).toBool()) {
            return;
        }
        constexpr int kSide = 5;
        const QRect r = option.rect;
        const QPoint corner[] = {QPoint(r.right() - kSide, r.top()), QPoint(r.right(), r.top()),
                                 QPoint(r.right(), r.top() + kSide)};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xD0, 0x30, 0x20));
        painter->drawPolygon(corner, 3);
        painter->restore();
    }

  private:
    mutable QPointer<QWidget> open_;
};

void CellsCommand::Apply(bool forward) {
    if (changes_.empty()) {
        return;
    }
    int col0 = changes_.front().col;
    int col1 = col0;
    int row0 = changes_.front().row;
    int row1 = row0;
    for (const CellChange &change : changes_) {
        grid_->table_.SetCell(change.col, change.row, forward ? change.after : change.before);
        col0 = std::min(col0, change.col);
        col1 = std::max(col1, change.col);
        row0 = std::min(row0, change.row);
        row1 = std::max(row1, change.row);
    }
    grid_->model_->CellsChanged(col0, row0, col1, row1);
    const QModelIndex first =
        grid_->model_->index(changes_.front().row - 1, ItemColumn(changes_.front().col));
    if (grid_->currentIndex() != first) {
        grid_->setCurrentIndex(first);
    }
    grid_->scrollTo(first);
}

void TableCommand::Swap() {
    std::swap(grid_->table_, other_);
    grid_->model_->AllChanged();
}

ArticleGrid::ArticleGrid(QWidget *parent) : QTableView(parent) {
    model_ = new ArticleTableModel(this);
    delegate_ = new CellDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);

    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    // The data moves when the scroll bar's thumb is released, not while it is dragged.
    verticalScrollBar()->setTracking(false);
    horizontalScrollBar()->setTracking(false);

    QHeaderView *top = horizontalHeader();
    top->setSectionResizeMode(QHeaderView::Interactive);
    top->setSectionsMovable(false);
    top->setSectionsClickable(false);
    top->setHighlightSections(false);
    top->setStretchLastSection(false);
    top->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    top->setMinimumSectionSize(0);
    top->setDefaultSectionSize(kDefaultColWidth);
    top->setFixedHeight(kDefaultRowHeight);

    QHeaderView *side = verticalHeader();
    side->setSectionResizeMode(QHeaderView::Fixed);
    side->setSectionsMovable(false);
    side->setSectionsClickable(false);
    side->setHighlightSections(false);
    side->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    side->setMinimumSectionSize(0);
    side->setDefaultSectionSize(kDefaultRowHeight);
    side->setFixedWidth(kDefaultColWidth);

    // The corner shows the header of the row-number column; dragging its right
    // border sizes that column like any other in the header row.
    corner_ = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_ != nullptr) {
        corner_->installEventFilter(this);
        corner_->setMouseTracking(true);
    }
    SetUpFields();
}

ArticleGrid::~ArticleGrid() = default;

void ArticleGrid::SetCell(int col, int row, std::string cp1251) {
    table_.SetCell(col, row, std::move(cp1251));
    history_.clear();
    model_->CellChanged(col, row);
}

void ArticleGrid::SetRowMarks(std::vector<bool> marks) {
    if (marks == marks_) {
        return;
    }
    marks_ = std::move(marks);
    model_->headerDataChanged(Qt::Vertical, 0, kRecordCount - 1);
}

void ArticleGrid::CellsReplaced() {
    history_.clear();
    model_->AllChanged();
}

void ArticleGrid::RowsReplaced(int first, int last) {
    history_.clear();
    emit model_->dataChanged(model_->index(first - 1, 0),
                             model_->index(last - 1, model_->columnCount() - 1),
                             {Qt::DisplayRole, Qt::EditRole});
}

void ArticleGrid::ReplaceTable(vedla::ArticleTable table) {
    CommitOpenEditor();
    history_.push(new TableCommand(this, std::move(table)));
}

QString ArticleGrid::SelectionText() const {
    QModelIndexList cells = selectionModel()->selectedIndexes();
    if (cells.isEmpty() && currentIndex().isValid()) {
        cells.push_back(currentIndex());
    }
    if (cells.isEmpty()) {
        return {};
    }
    int top = cells.front().row();
    int bottom = top;
    int left = cells.front().column();
    int right = left;
    for (const QModelIndex &cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
        left = std::min(left, cell.column());
        right = std::max(right, cell.column());
    }
    QStringList lines;
    for (int row = top; row <= bottom; ++row) {
        QStringList line;
        for (int column = left; column <= right; ++column) {
            line.push_back(ToDisplay(table_.Cell(TableColumn(column), row + 1)));
        }
        lines.push_back(line.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

void ArticleGrid::CopySelection() {
    QGuiApplication::clipboard()->setText(SelectionText());
}

QString ArticleGrid::PasteText(const QString &text) {
    const QModelIndex start = currentIndex();
    if (!editing_ || !start.isValid() || text.isEmpty()) {
        return {};
    }
    constexpr int kNamed = 10;  // refused cells named one by one; the rest are counted
    std::vector<CellChange> changes;
    QStringList refused;
    int unnamed = 0;
    int cutOff = 0;
    int lastRow = start.row();
    int lastColumn = start.column();
    const std::vector<QStringList> rows = SplitBlock(text);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = start.row() + static_cast<int>(r);
        for (int c = 0; c < rows[r].size(); ++c) {
            const int column = start.column() + c;
            if (row >= kRecordCount || column >= kItemColumns) {
                ++cutOff;
                continue;
            }
            lastRow = std::max(lastRow, row);
            lastColumn = std::max(lastColumn, column);
            const int col = TableColumn(column);
            const QString &cell = rows[r][c];
            if (cell == ToDisplay(table_.Cell(col, row + 1))) {
                continue;
            }
            auto cp1251 = ToCellText(cell);
            if (!cp1251) {
                if (refused.size() < kNamed) {
                    refused.push_back(QStringLiteral("ряд %1, %2: %3")
                                          .arg(row + 1)
                                          .arg(ColumnTitle(col), Quoted(cell)));
                } else {
                    ++unnamed;
                }
                continue;
            }
            changes.push_back({col, row + 1, table_.Cell(col, row + 1), std::move(*cp1251)});
        }
    }
    if (!changes.empty()) {
        history_.push(new CellsCommand(this, std::move(changes), QStringLiteral("Вставка")));
    }
    setCurrentIndex(start);
    selectionModel()->select(QItemSelection(start, model_->index(lastRow, lastColumn)),
                             QItemSelectionModel::ClearAndSelect);

    QString message;
    if (!refused.isEmpty()) {
        message = QStringLiteral("Не вставлено: ") + refused.join(QStringLiteral("; "));
        if (unnamed > 0) {
            message += QStringLiteral("; и ещё ячеек: %1").arg(unnamed);
        }
    }
    if (cutOff > 0) {
        message += (message.isEmpty() ? QStringLiteral("Не вставлено") : QString()) +
                   QStringLiteral("; за краем таблицы ячеек: %1").arg(cutOff);
    }
    if (!message.isEmpty()) {
        emit PasteRefused(message);
    }
    return message;
}

void ArticleGrid::PasteClipboard() {
    PasteText(QGuiApplication::clipboard()->text());
}

void ArticleGrid::Undo() {
    if (editing_) {
        history_.undo();
    }
}

void ArticleGrid::Redo() {
    if (editing_) {
        history_.redo();
    }
}

void ArticleGrid::SetTopRow(int row) {
    updateGeometries();
    verticalScrollBar()->setValue(row - 1);
}

int ArticleGrid::TopRow() const {
    return verticalScrollBar()->value() + 1;
}

void ArticleGrid::SetEditing(bool on) {
    if (!on) {
        CommitOpenEditor();
    }
    editing_ = on;
}

void ArticleGrid::SetColWidth(int col, int width) {
    if (col == kRowNumberColumn) {
        verticalHeader()->setFixedWidth(width);
        updateGeometries();
    } else {
        horizontalHeader()->resizeSection(ItemColumn(col), width);
    }
}

int ArticleGrid::ColWidth(int col) const {
    return col == kRowNumberColumn ? verticalHeader()->width()
                                   : horizontalHeader()->sectionSize(ItemColumn(col));
}

void ArticleGrid::CommitOpenEditor() {
    if (QWidget *editor = delegate_->OpenEditor()) {
        emit delegate_->commitData(editor);
        emit delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void ArticleGrid::changeEvent(QEvent *event) {
    // A disabled grid keeps no editor open: what was typed is stored first.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        CommitOpenEditor();
    }
    QTableView::changeEvent(event);
}

bool ArticleGrid::OwnKey(const QKeyEvent *event) const {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = event->key();
    if (mods == Qt::ControlModifier) {
        return key == Qt::Key_Z || key == Qt::Key_Y || key == Qt::Key_C || key == Qt::Key_V ||
               key == Qt::Key_F || key == Qt::Key_G;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        return key == Qt::Key_Z;
    }
    return key == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
}

bool ArticleGrid::event(QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride && OwnKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void ArticleGrid::keyPressEvent(QKeyEvent *event) {
    if (!OwnKey(event)) {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
        case Qt::Key_C:
            CopySelection();
            break;
        case Qt::Key_V:
            PasteClipboard();
            break;
        case Qt::Key_Z:
            shift ? Redo() : Undo();
            break;
        case Qt::Key_F:
            ShowFind();
            break;
        case Qt::Key_G:
            ShowGoTo();
            break;
        case Qt::Key_F3:
            // Repeats the last search, or asks for one.
            if (findField_->text().isEmpty()) {
                ShowFind();
            } else if (!FindNext(findField_->text(), shift)) {
                QApplication::beep();
            }
            break;
        default:
            Redo();
            break;
    }
}

void ArticleGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableView::closeEditor(editor, hint);
    // Enter ends an edit with SubmitModelCache: the same column of the next row
    // becomes the current cell, as in a spreadsheet.
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        const QModelIndex here = currentIndex();
        if (here.isValid() && here.row() + 1 < model_->rowCount()) {
            setCurrentIndex(here.sibling(here.row() + 1, here.column()));
        }
    }
}

bool ArticleGrid::eventFilter(QObject *watched, QEvent *event) {
    if (watched == findField_ || watched == goToField_) {
        auto *field = static_cast<QLineEdit *>(watched);
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool own = FieldKey(field, key);
            if (own) {
                key->accept();
            }
            return own && event->type() == QEvent::KeyPress;
        }
        return QTableView::eventFilter(watched, event);
    }
    if (watched != corner_) {
        return QTableView::eventFilter(watched, event);
    }
    constexpr int kGrip = 3;  // pixels either side of the border that start a drag
    switch (event->type()) {
        case QEvent::Paint:
            PaintCorner(corner_);
            return true;
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const int x = mouse->position().toPoint().x();
            if (mouse->button() == Qt::LeftButton && x >= corner_->width() - kGrip) {
                cornerDragStartX_ = mouse->globalPosition().toPoint().x();
                cornerDragStartWidth_ = ColWidth(kRowNumberColumn);
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (cornerDragStartX_ >= 0) {
                const int dx = mouse->globalPosition().toPoint().x() - cornerDragStartX_;
                SetColWidth(kRowNumberColumn, std::max(0, cornerDragStartWidth_ + dx));
            } else {
                const bool onBorder = mouse->position().toPoint().x() >= corner_->width() - kGrip;
                corner_->setCursor(onBorder ? Qt::SplitHCursor : Qt::ArrowCursor);
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            cornerDragStartX_ = -1;
            return true;
        default:
            return false;
    }
}

void ArticleGrid::PaintCorner(QWidget *corner) {
    QStyleOptionHeader option;
    option.initFrom(corner);
    option.rect = corner->rect();
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.orientation = Qt::Horizontal;
    option.text = ToDisplay(table_.Cell(Column::RowNumber, 0));
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.state |= QStyle::State_Raised;
    if (isEnabled()) {
        option.state |= QStyle::State_Enabled;
    }
    QPainter painter(corner);
    corner->style()->drawControl(QStyle::CE_Header, &option, &painter, corner);
}
