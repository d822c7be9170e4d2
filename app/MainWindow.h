// MainWindow: the main window, the operator's console for the article table.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "operations/Engine.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class ArticleGrid;

namespace vedla {
class LineWorker;
}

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
    QTimer *stepTimer;
    QLineEdit *stepCounter;        // step counter
    QPushButton *checkDataButton;  // "Проверить данные", never shown
    QLabel *fileLabel;             // path of the last imported file; sizes itself to its text

    // State of the table operations.
    int32_t ConnectedStation = 0;
    char RecordBuffer[250] = {};
    bool ReadMode = false;
    bool WriteMode = false;
    bool ClearMode = false;
    bool StopRequested = false;
    int32_t StepCount = 0;
    int32_t CurrentRecord = 0;
    int32_t StepLimit = 0;

    // Pause between two attempts of a write or clear step.
    int RetryPauseMs = 1000;

    // Where the serial devices that the port list offers after COM1..COM9 are found.
    std::string DeviceFolder = "/dev";
    // Brings the port list up to date (COM1..COM9, then the serial devices present);
    // done each time the list opens.
    void RefreshPortList();
    static constexpr int kComPorts = 9;

    // The line is worked on a thread of its own: true while a connection or a
    // record is under way there. The window goes on painting and answering meanwhile.
    bool LineBusy() const;
    // The link the window's line work runs on.
    vedla::Link &Line() { return engine_->Line(); }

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
    void onStepTimer();
    void onStopClicked();
    void onReadClicked();
    void onWriteClicked();
    void onOpenClicked();
    void onSaveClicked();

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

  private:
    // The whole-table operations (their handlers live with the table sessions).
    // A step hands its record to the line worker; the step ends when the worker's
    // result arrives (RecordTransferred), which re-arms stepTimer.
    enum class Operation { Read, Write, Clear };
    enum class StepResult { Done, GivenUp };
    void StartOperation(Operation operation);
    const char *OperationName() const;
    void CompleteOperation();
    void ReadStep();
    void WriteStep();
    void ClearStep();
    void StartTransfer(vedla::OperationKind kind, vedla::RecordJob job);
    void RecordTransferred(const vedla::RecordResult &result);
    void FinishStep(StepResult result);
    void ScrollToCurrentRecord();
    // The station the operator chose: an entry of stationBox or a whole number
    // 1..99 typed into it; 0 for anything else.
    int32_t ChosenStation() const;
    // "ЭККА № 1 на COM1": the connected cash register, for confirmations.
    QString StationOnPort() const;
    // Checks every row a write would send; false when the operator declines to
    // write without the rows that fail.
    bool CheckRowsBeforeWrite();
    // Asks whether to save a changed table first; false when the operator cancels
    // (or the save failed).
    bool AskToSaveChanges();
    // The save dialog and the export; true when the file was written.
    bool SaveTableToFile();
    // Keeps the table of a read or write that transferred records in the history.
    void SaveToHistory(bool partial);
    void PortOpened();
    void ConnectFinished(const vedla::ConnectResult &result, int32_t station);
    // The box that says why the port could not be opened and what to do.
    void ReportPortError(const vedla::PortError &error);

    std::unique_ptr<vedla::Engine> engine_;
    std::unique_ptr<vedla::LineWorker> worker_;
    vedla::OperationTally tally_;  // of the running operation
    bool linkLost_ = false;        // the running operation lost the cash register
    bool tableChanged_ = false;
    QString connectedPort_;  // the port text of the connection, for messages

    bool shownOnce_ = false;     // FormActivate has run
    bool closeAllowed_ = false;  // only "Закрыть" closes the window
    QSize laidOutFor_;           // client size the current layout was made for
};
