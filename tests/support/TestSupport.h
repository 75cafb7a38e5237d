#pragma once
// Shared test fixtures: one QApplication per test program (offscreen), a fresh application object
// and a temporary machine prefix per test, and a message-box double that answers and records.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/MessageBox.h"

struct RecordedBox {
    std::string Text;
    std::string Caption;
    BoxButtons Buttons;
    BoxIcon Icon;
};

// Records every box and answers from a queue (Ok when the queue is empty). OnShow, when set, runs
// while the box is "open", so a test can act as the user would meanwhile.
class RecordingBoxes : public MessageBoxService {
public:
    BoxResult Show(QWidget* owner, const std::string& text, const std::string& caption, BoxButtons buttons,
                   BoxIcon icon) override;
    std::vector<RecordedBox> Shown;
    std::deque<BoxResult> Answers;
    std::function<void(const RecordedBox&)> OnShow;
};

// Every test gets its own KELVARA_PREFIX (an empty temporary folder), a fresh TApplication whose
// boxes are recorded, and an ExeName inside a temporary program folder.
class KelvaraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Prefix() const;      // the temporary KELVARA_PREFIX
    std::string ProgramDir() const;  // folder of the (pretend) running program
    // Sets the raw command line the window's option parser walks, program path first.
    void SetCommandLine(const std::string& arguments);

    std::unique_ptr<QTemporaryDir> FPrefixDir;
    std::unique_ptr<QTemporaryDir> FProgramDir;
    std::unique_ptr<TApplication> FApp;
    RecordingBoxes Boxes;
};

// A store in which the phone's modem device is installed on COM2, as DrvInst.exe records it.
extern const std::string InstalledStore;

// Where the built programs are (build/bin), from KELVARA_BIN_DIR set by CTest.
std::string BinDir();

// The file's bytes, or an empty text when it cannot be read.
std::string ReadFileText(const std::string& file);
// Replaces the file's bytes; fails the test when it cannot.
void WriteFileText(const std::string& file, const std::string& text);

// Turns the event loop until done() holds or ms pass; returns done(). Each turn blocks until the
// next event, and a short timer makes sure one comes, so the condition is looked at often
// without spinning.
template <typename F>
bool PumpUntil(F done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QTimer guard;
        guard.start(5);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return done();
}
