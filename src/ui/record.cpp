/*
 * Turns the events the driver hands over into lines of text, each stamped with its time since the
 * recording began. Open creates the file and the recorder, whose constructor registers it as the
 * driver's listener and writes the opening line. Lines gather in the stdio buffer, and flush
 * pushes them out on a timer, when a goal or result appears, and at the end event. After a failed
 * write or flush, nothing more is written.
 */
#include "ui/record.h"

#include "sim/script.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

namespace mofuron::ui {

std::unique_ptr<Recorder> Recorder::Open(const QString& path, bool states, GameDriver& driver,
                                         QString& error) {
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!file) {
        error = QStringLiteral("mofuron: cannot write a recording to %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return std::make_unique<Recorder>(file, path, states, driver);
}

Recorder::Recorder(std::FILE* file, QString name, bool states, GameDriver& driver)
    : file_(file), name_(std::move(name)), states_(states), driver_(driver),
      base_(driver.frame().Now()) {
    driver_.setListener(this);
    write(0, "recording");
    flush();
    // A crash or a power cut loses at most the last second.
    flushTimer_.setInterval(1000);
    connect(&flushTimer_, &QTimer::timeout, this, &Recorder::flush);
    flushTimer_.start();
}

Recorder::~Recorder() {
    // Unregistered before anything is torn down, so that the driver keeps no pointer to a dead
    // listener.
    driver_.setListener(nullptr);
    if (file_)
        std::fclose(file_);
}

void Recorder::handed(const Event& e) {
    // With base_ at 5000, an event at 5230 is written as 230.
    const int64_t t = e.t - base_;
    switch (e.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
        write(t, e.kind == Kind::KeyDown ? "key-down" : "key-up", std::to_string(e.code).c_str());
        break;
    case Kind::Click:
        write(t, "click", ItemName(e.item));
        break;
    case Kind::Wake:
        write(t, "wake");
        break;
    // The file is closed here, not in the destructor, so that a failing close is still reported.
    // The null file_ then turns later writes and flushes into no-ops.
    case Kind::End:
        write(t, "end");
        flush();
        flushTimer_.stop();
        if (file_ && std::fclose(file_) != 0)
            fail();
        file_ = nullptr;
        return;
    }
    // Goals and results are kept at once.
    const Form1& f = driver_.form();
    const bool goal = f.GOOL(3).Visible == True;
    const bool result = f.ホイッスル(1).Visible == True || f.ホイッスル(2).Visible == True;
    // Only the step from hidden to shown flushes; a goal that stays visible over many events costs
    // one flush.
    if ((goal && !goalShown_) || (result && !resultShown_))
        flush();
    goalShown_ = goal;
    resultShown_ = result;
}

void Recorder::write(int64_t t, const char* what, const char* arg) {
    if (!file_ || failed_)
        return;
    std::string line = std::to_string(t) + ' ' + what;
    if (arg)
        line += std::string(" ") + arg;
    line += '\n';
    // The state joins its line in a single fputs; the end line gets none.
    if (states_ && std::strcmp(what, "end") != 0)
        line += "# state " + sim::Dump(driver_.form(), t) + '\n';
    if (std::fputs(line.c_str(), file_) < 0)
        return fail();
    dirty_ = true;
}

void Recorder::flush() {
    if (!file_ || failed_ || !dirty_)
        return;
    dirty_ = false;
    if (std::fflush(file_) != 0)
        fail();
}

void Recorder::fail() {
    if (failed_)
        return;
    failed_ = true;
    // Said once; the game plays on without its recording.
    std::fprintf(stderr, "mofuron: cannot write the recording %s: %s\n",
                 QFile::encodeName(name_).constData(), std::strerror(errno));
}

} // namespace mofuron::ui
