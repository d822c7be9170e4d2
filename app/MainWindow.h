// MainWindow: the main window, the operator's console for the article table.
//
// Its members are defined by concern:
//   MainWindow.cpp          the controls, their layout, the settings, closing
//   MainWindowFiles.cpp     "Открыть" and "Сохранить"
//   MainWindowPriceList.cpp spreadsheets and price lists opened: the sheet, the
//                           columns, the update by article code
//   MainWindowConnect.cpp   "Подключить": the presence check and the port's errors
//   MainWindowRegister.cpp  what the connected register is known to hold
//   MainWindowPlan.cpp      the confirmations and the steps of a read, write or clear
//   MainWindowRun.cpp       the steps on the line worker, "Стоп" and the completion
#pragma once

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Dialogs.h"
#include "operations/Engine.h"
#include "operations/History.h"
#include "table/ArticleTable.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vedla {

class AboutDialog;
class ArticleGrid;
class ConfirmDialog;
struct FileResult;
struct LoadedTable;
struct PriceList;
class LineWorker;
class RecordErrorDialog;
struct WritePlan;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Controls.
    ArticleGrid *articleGrid;
    QProgressBar *progressBar;
    QPushButton *closeButton;  // "Закрыть"
    QPushButton *saveButton;   // "Сохранить"
    QPushButton *openButton;   // "Открыть"
    QGroupBox *connectionBox;
    QComboBox *portBox;  // port
    QLabel *portLabel;
    QComboBox *speedBox;  // line speed
    QLabel *speedLabel;
    QPushButton *connectButton;  // "Подключить"
    QPushButton *stopButton;     // "Стоп"
    QPushButton *clearButton;    // "Очистить"
    QPushButton *readButton;     // "Прочитать из Ведлы"
    QPushButton *writeButton;    // "Записать в Ведлу"
    QPushButton *aboutButton;    // "О программе"
    QLabel *stateLabel;          // connection state
    vedla::FileDialogRequest openDialog;
    vedla::FileDialogRequest saveDialog;
    QComboBox *stationBox;  // station number
    QLabel *stationLabel;
    QLineEdit *stepCounter;  // the record last transferred
    QLabel *fileLabel;       // path of the last imported file; sizes itself to its text

    // The window's dialogs: separate windows that stay with it.
    AboutDialog *aboutDialog;
    RecordErrorDialog *recordErrorDialog;
    ConfirmDialog *confirmDialog;  // before a write or a clear

    // The whole-table operation under way.
    enum class Operation { None, Read, Write, Clear };
    Operation CurrentOperation() const { return operation_; }
    // The station found by the last presence check; -1 when it found none, 0 before
    // the first.
    int32_t ConnectedStation() const { return connectedStation_; }
    // The last record the running (or the last) operation finished with.
    int32_t LastRecord() const { return lastRecord_; }

    // The pauses of the operations: before every record (kRecordPause) and between two
    // attempts of a write or clear record (1000 ms). Change them only while the
    // line is idle.
    vedla::EngineSettings &LineEngineSettings();

    // Where the serial devices that the port list offers after COM1..COM9 are found
    // ("/dev").
    void SetDeviceFolder(std::string folder) { deviceFolder_ = std::move(folder); }
    // Brings the port list up to date (COM1..COM9, then the serial devices present);
    // done each time the list opens.
    void RefreshPortList();
    static constexpr int kComPorts = vedla::kLastComPort - vedla::kFirstComPort + 1;
    // The line speeds the window offers start at kSlowestSpeed. Before the settings
    // file says otherwise the window offers COM1, kDefaultSpeed (operations/
    // PortChoice.h) and station 1.
    static constexpr int32_t kSlowestSpeed = 4800;

    // The line is worked on a thread of its own: true while a connection or an
    // operation is under way there. The window goes on painting and answering meanwhile.
    bool LineBusy() const;
    // The engine the window's line work runs on. Used while the line is idle.
    vedla::Engine &LineEngine() { return *engine_; }

    // The table was changed since it was last read from the cash register, written
    // to it in full, imported or saved.
    bool TableChanged() const { return tableChanged_; }
    void SetTableChanged(bool changed) { tableChanged_ = changed; }

    // Layout on a size change. NewWidth and NewHeight are outer sizes (frame and
    // title bar included, see kFrameWidth/kFrameHeight); both are raised to the
    // minimum when below it. Resize is always set to true.
    void FormCanResize(int &NewWidth, int &NewHeight, bool &Resize);

    // The frame and title bar that the outer sizes include, and the window's sizes.
    static constexpr int kFrameWidth = 8;
    static constexpr int kFrameHeight = 27;
    static constexpr int kDesignWidth = 601;  // outer, also the minimum
    static constexpr int kDesignHeight = 363;

  public slots:
    void FormActivate();
    void onCloseClicked();
    void onAboutClicked();
    void onConnectClicked();
    void onClearClicked();
    void onStopClicked();
    void onReadClicked();
    void onWriteClicked();
    void onOpenClicked();
    void onSaveClicked();
    // SIGTERM or SIGHUP: ends the program as "Стоп" and then "Закрыть" would, without
    // asking: the operation under way stops before its next record, its end goes into
    // the journal and what came into the history, and the window closes.
    void EndOnSignal(int signalNumber);

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

  private:
    class WindowFront;

    // The constructor's parts: the controls at their design places, in tab order,
    // and the shortcuts and handlers that drive them.
    void CreateGridAndFileControls();
    void CreateConnectionBox();
    void CreateOperationControls();
    void ChainTabOrder();
    void AddShortcuts();
    void ConnectHandlers();

    // The operations, planned in MainWindowPlan.cpp and run in MainWindowRun.cpp. An
    // operation is one or more steps, each a run of the engine on the line worker: a
    // write may read the records it replaces first and read back what it wrote after.
    // Every record's result is shown here before the next record starts.
    enum class Step { Read, ReadBefore, Write, Verify, Clear };
    struct PlannedStep {
        Step step;
        std::vector<vedla::RecordJob> jobs;
        // Write: the jobs are the rows that differ from what is known of the register
        // when the step starts (after a read of the whole register).
        bool changedWhenStarted = false;

        // A step over every record of the register.
        static PlannedStep OfWholeRegister(Step step);
    };
    // Plans the operation's steps (asking the operator first where it asks) and runs
    // them; nothing starts when the operator declines.
    void StartOperation(Operation operation);
    // Each plans the steps of its operation into steps_; false when nothing is to run.
    bool PlanReadSteps();
    bool PlanClearSteps();
    bool PlanWriteSteps();
    // The write confirmation for the grid's `changed` rows or the whole table; true
    // when the operator confirmed.
    bool ConfirmWrite(const std::vector<int32_t> &changed);
    // The records read into the history before a write of `records`.
    std::vector<int32_t> RecordsBeforeWrite(const std::vector<int32_t> &records);
    // Locks the controls and the grid for the run and enters the operation in the
    // register's memory.
    void BeginRun(Operation operation);
    void RunNextStep();
    void CompleteStep(const vedla::OperationSummary &summary);
    // The completion box, the journal and the controls once the last step has ended.
    void FinishOperation();
    // The records of the operation that did not go through, in order, once each.
    std::vector<int32_t> SkippedRecords() const;
    // The completion box's text.
    QString CompletionText(const std::vector<int32_t> &skipped, bool stopped, bool clean);
    // Why a write or clear ended before its first record.
    QString NotStartedText() const;
    // What the read back after a write found.
    QString VerifyText();
    // The controls as they are between operations; `linkLost` leaves the operator to
    // connect again.
    void RestoreControlsAfterRun(bool linkLost);
    const char *OperationName() const;
    const char *StepName() const;
    // The running step as its counter names it: "Запись".
    QString StepTitle() const;
    // The records a planned step will run, estimated for those that learn them from
    // the steps before them.
    int EstimatedRecords(const PlannedStep &step);
    // Makes room in the counter for its text during a run of several steps.
    void FitCounter();
    // Shows what became of a record: the progress, the counter, a record read.
    void ShowRecord(const vedla::RecordResult &result);
    // The record-error dialog: true goes on with the next record.
    bool AskToContinue();
    void ScrollToRecord(int32_t record);

    // The rows of the grid that the connected register does not hold as they stand
    // (those it is not known to hold included); empty when nothing is known of it.
    std::vector<int32_t> ChangedRows();
    // Something is known of the connected register.
    bool RegisterKnown() const;
    // Marks the changed rows in the grid.
    void UpdateMarks();
    // The line of the write confirmation that says which records holding articles a
    // write of `records` would blank; empty when none.
    QString BlankingWarning(const std::vector<int32_t> &records);
    // The station the operator chose: an entry of stationBox or a whole number
    // 1..99 typed into it; 0 for anything else.
    int32_t ChosenStation() const;
    // "ЭККА № 1 на COM1": the connected cash register, for confirmations.
    QString StationOnPort() const;
    // Checks the rows a write would send; false when the operator declines to
    // write without the rows that fail.
    bool CheckRowsBeforeWrite(const vedla::WritePlan &plan);
    // Asks whether to save a changed table first; false when the operator cancels
    // (or the save failed).
    bool AskToSaveChanges();
    // The save dialog and the export; true when the file was written.
    bool SaveTableToFile();
    // The open dialog; true when the operator chose a file.
    bool ChooseFileToOpen();
    // Tells how an import ended; true when the grid takes the table read.
    bool ReportImportEnd(const vedla::FileResult &result);
    // What the operator learns of a file that loaded: a header line skipped, rows
    // after the 3000th left out.
    void ReportImportNotes(const vedla::FileResult &result);
    // Spreadsheets and price lists (MainWindowPriceList.cpp). Loads the file chosen
    // to open, asking for the sheet of a workbook that has several and for the columns
    // of a list whose headings name no column of the table (remembered in the settings
    // for files of that header). False when the operator cancelled or the file was
    // refused, which has then been said; the grid is unchanged.
    bool LoadFileToOpen(const QString &path, vedla::LoadedTable &loaded);
    // A price list opened: asks whether it replaces the table or updates it by code.
    void OpenPriceList(const QString &path, const vedla::PriceList &list);
    // The update by code: the preview first, then one undo step.
    void UpdateByCode(const QString &path, const vedla::PriceList &list);
    // The list's articles become the whole table, in rows 1.. in the list's order.
    void ReplaceByList(const QString &path, const vedla::PriceList &list);
    // "Известная таблица ЭККА: прочитана 17.12 10:15": the remembered table a write of
    // the changed rows goes by; empty when there is none.
    QString KnownTableLine() const;
    // After "Подключить": a grid still empty is offered the register's table from the
    // history.
    void OfferRememberedTable();
    // The read before a write of the changed rows found the register holding records
    // otherwise than remembered: the operator chooses what the write does now.
    // False when it stops.
    bool AskAfterStaleCheck();
    // Tells the operator, once per start, that the journal or the history cannot be
    // written, naming the file or folder and the reason.
    void ReportKeepingFailures();
    // The choices the window remembers between starts (port, speed, station, its
    // geometry, the column widths the operator set, the last folder), in the settings
    // file.
    void RestoreSettings();
    void SaveSettings();
    // Moves a window that would stand partly off its screen onto it.
    void KeepOnScreen();
    // Enables the connection choices and "Подключить" (`on`) or disables them.
    void EnableConnecting(bool on);
    // Closes the window and leaves the event loop, asking nothing.
    void EndProgram();
    void PortOpened();
    void ConnectFinished(const vedla::ConnectResult &result, int32_t station);
    // The box that says why the port could not be opened and what to do.
    void ReportPortError(const vedla::PortError &error);

    std::unique_ptr<vedla::Engine> engine_;
    std::unique_ptr<WindowFront> front_;
    std::unique_ptr<vedla::LineWorker> worker_;
    Operation operation_ = Operation::None;
    std::deque<PlannedStep> steps_;  // the steps still to run
    Step step_ = Step::Read;         // the step running
    int stepTotal_ = 0;              // its records
    int stepDone_ = 0;               // of them finished
    std::chrono::steady_clock::time_point stepStarted_;
    // An operation of several steps is counted as one run: the records of the steps
    // ended, of the whole run (those of the steps to come estimated), and the time
    // the steps ended took.
    bool severalSteps_ = false;
    int stepsRun_ = 0;
    int runDone_ = 0;
    int runTotal_ = 0;
    std::chrono::steady_clock::duration runElapsed_{};
    QRect counterPlace_;                     // the counter's place between operations
    vedla::OperationSummary mainSummary_;    // of the read, write or clear itself
    bool mainRan_ = false;                   // it ran (no read before it failed)
    vedla::OperationSummary verifySummary_;  // of the read back after a write
    bool verified_ = false;
    std::vector<int32_t> differences_;        // records read back otherwise than written
    std::map<int32_t, std::string> written_;  // the write's RecordText of each record
    bool onlyChanged_ = false;                // the write under way is of the changed rows
    QString notStartedWhy_;  // why the write or clear ended before its first record
    int followTop_ = -1;     // the top row the grid was last scrolled to by the operation
    int32_t connectedStation_ = 0;
    int32_t lastRecord_ = 0;
    bool keepingReported_ = false;  // ReportKeepingFailures has told the operator
    std::string settingsFailure_;   // why the settings were first not saved
    bool endingOnSignal_ = false;   // EndOnSignal: close once the operation has ended
    bool stopClicked_ = false;      // "Стоп" during the running operation
    bool connecting_ = false;       // a connection is under way on the line worker
    bool tableChanged_ = false;
    QString connectedPort_;  // the port text of the connection, for messages
    std::string deviceFolder_ = "/dev";

    bool shownOnce_ = false;     // FormActivate has run
    bool closeAllowed_ = false;  // only "Закрыть" closes the window
    QSize laidOutFor_;           // client size the current layout was made for
};

}  // namespace vedla
