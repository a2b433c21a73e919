// notepad FILE: a plain-text window on one file. File > Save (Ctrl+S) writes
// the text back whole; closing the window asks to save changes, then the
// program ends.
#include "platform/AtomicSave.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <string>

namespace {

class NotepadWindow : public QMainWindow {
public:
    // Reads the file before showing it; the menu actions are wired to save_ and close.
    explicit NotepadWindow(std::string path) : path_(std::move(path)) {
        edit_ = new QPlainTextEdit(this);
        edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
        setCentralWidget(edit_);
        QMenu* file = menuBar()->addMenu("&File");
        QAction* save = file->addAction("&Save");
        save->setShortcut(QKeySequence::Save);
        connect(save, &QAction::triggered, this, [this] { save_(); });
        QAction* exit = file->addAction("E&xit");
        connect(exit, &QAction::triggered, this, [this] { close(); });
        std::string text, error;
        // An empty path skips reading, so the window opens empty as "Untitled". A failed read only
        // warns, and the window still opens.
        if (!path_.empty() && !kvplat::readFileBounded(path_, text, kvplat::kDefaultReadCap, &error))
            QMessageBox::warning(this, "Notepad", QString::fromStdString("Cannot open " + path_ + ": " + error));
        // The file's line ends come back as they were (CR LF in option files).
        crlf_ = text.find("\r\n") != std::string::npos;
        // Decoded as local 8-bit text; save_ encodes it back the same way with toLocal8Bit.
        QString shown = QString::fromLocal8Bit(text.data(), static_cast<int>(text.size()));
        if (crlf_) shown.replace("\r\n", "\n");
        edit_->setPlainText(shown);
        // Cleared after loading, so closeEvent asks about saving only once the user has edited.
        edit_->document()->setModified(false);
        setWindowTitle(QString::fromStdString((path_.empty() ? std::string("Untitled") : path_) + " - Notepad"));
        resize(640, 480);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (edit_->document()->isModified()) {
            const auto answer = QMessageBox::question(
                this, "Notepad", QString::fromStdString("Save changes to " + path_ + "?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // Cancel, or Yes with a failed save, keeps the window open; No closes it and drops the
            // edits.
            if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !save_())) {
                event->ignore();
                return;
            }
        }
        event->accept();
    }

private:
    bool save_() {
        // An untitled window cannot be saved, so answering Yes on close keeps it open.
        if (path_.empty()) return false;
        QString text = edit_->toPlainText();
        // One CR LF anywhere makes every line end CR LF on save: "a\r\nb\n" is shown as "a\nb\n"
        // and written as "a\r\nb\r\n".
        if (crlf_) text.replace("\n", "\r\n");
        const QByteArray bytes = text.toLocal8Bit();
        std::string error;
        if (!kvplat::saveFile(path_, std::string(bytes.constData(), static_cast<size_t>(bytes.size())), &error)) {
            QMessageBox::warning(this, "Notepad", QString::fromStdString("Cannot save " + path_ + ": " + error));
            return false;
        }
        // Cleared only after the write succeeded, so a failed save is asked about again on close.
        edit_->document()->setModified(false);
        return true;
    }

    std::string path_;
    bool crlf_ = false;
    QPlainTextEdit* edit_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    NotepadWindow window(argc > 1 ? argv[1] : "");
    window.show();
    return app.exec();
}
