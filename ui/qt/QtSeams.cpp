/*
 * Puts Qt's message boxes, input and file dialogs, clipboard, print dialog and primary screen
 * behind the seam interfaces, and converts texts between the system's byte strings and QString.
 * Requests come with Windows-style flags and answer ids (MB_*, ID*), which the message box turns
 * into Qt's standard buttons and back again. qtSeams() builds one object of each kind, together
 * with the system clock and program starts. installStartupSeams() installs either that set, or a
 * scripted set when the UI script setting is not empty; the scripted set still takes its screen
 * from Qt.
 */
#include "ui/qt/QtSeams.h"

#include "platform/Settings.h"
#include "ui/ScriptedSeams.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace kvui {

namespace {

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes: 110xxxxx gives 1, 1110xxxx gives 2,
        // 11110xxx gives 3. A stray continuation byte or 0xF8 and above gives -1.
        int more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // Also rejects a sequence cut short at the end. For example, a lone Latin-1 "é" (0xE9)
        // reads as a three-byte lead with no room for its continuation bytes, so toQt falls back
        // to Latin-1.
        if (more < 0 || i + more >= s.size()) return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// With no owner given, the box hangs on the active window, which may itself be null.
QWidget* ownerOf(void* owner) {
    if (owner) return static_cast<QWidget*>(owner);
    return QApplication::activeWindow();
}

QMessageBox::StandardButton buttonOf(int answer) {
    switch (answer) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

// Buttons outside the seven map to 0, which show() then replaces with a fallback answer.
int answerOf(QMessageBox::StandardButton b) {
    switch (b) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return 0;
    }
}

class QtMessageBoxes : public MessageBoxes {
public:
    int show(const MessageBoxRequest& r) override {
        QMessageBox box(ownerOf(r.owner));
        box.setWindowTitle(toQt(r.caption));
        box.setText(toQt(r.text));
        // Only the icon bits of the type pick the icon; the button and default-button bits are
        // read through the messageBox* helpers below.
        switch (r.type & MB_ICONMASK) {
        case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
        }
        QMessageBox::StandardButtons buttons;
        for (int a : messageBoxAnswers(r.type)) buttons |= buttonOf(a);
        box.setStandardButtons(buttons);
        box.setDefaultButton(buttonOf(defaultMessageBoxAnswer(r.type)));
        int esc = escapeMessageBoxAnswer(r.type);
        // An escape button is set only when the type has a nonzero escape answer.
        if (esc) box.setEscapeButton(buttonOf(esc));
        box.exec();
        // A box closed without a standard button gives NoButton and so 0.
        int answer = answerOf(box.standardButton(box.clickedButton()));
        // That 0 becomes the escape answer when there is one, else the default answer, so the
        // caller always gets an ID* value.
        if (!answer) answer = esc ? esc : defaultMessageBoxAnswer(r.type);
        return answer;
    }
};

class QtInputBoxes : public InputBoxes {
public:
    InputAnswer ask(const InputRequest& r) override {
        QInputDialog d(ownerOf(r.owner));
        d.setInputMode(QInputDialog::TextInput);
        d.setWindowTitle(toQt(r.caption));
        d.setLabelText(toQt(r.prompt));
        d.setTextValue(toQt(r.text));
        // A maxLength of 0 or less leaves the text unlimited. The limit is set on the dialog's own
        // line edit.
        if (r.maxLength > 0)
            if (QLineEdit* e = d.findChild<QLineEdit*>()) e->setMaxLength(r.maxLength);
        InputAnswer a;
        a.ok = d.exec() == QDialog::Accepted;
        // On cancel the caller gets back the text it passed in.
        a.text = a.ok ? fromQt(d.textValue()) : r.text;
        return a;
    }
};

class QtFileDialogs : public FileDialogs {
public:
    FileDialogAnswer ask(const FileDialogRequest& r) override {
        QFileDialog d(ownerOf(r.owner), toQt(r.title), toQt(r.initialFolder));
        if (r.kind == FileDialogRequest::Folder) {
            // The folder browser: existing folders only.
            d.setAcceptMode(QFileDialog::AcceptOpen);
            d.setFileMode(QFileDialog::Directory);
            d.setOption(QFileDialog::ShowDirsOnly, true);
            FileDialogAnswer a;
            a.filterIndex = r.filterIndex;
            // A cancelled pick returns ok false, with the request's filter index echoed.
            if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return a;
            a.ok = true;
            a.path = fromQt(d.selectedFiles().front());
            return a;
        }
        const bool save = r.kind == FileDialogRequest::Save;
        d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Save always allows new names; Open requires an existing file only when fileMustExist is
        // set.
        d.setFileMode(!save && r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        if (!r.overwritePrompt) d.setOption(QFileDialog::DontConfirmOverwrite, true);
        QStringList filters = qtNameFilters(r.filter);
        if (!filters.isEmpty()) {
            d.setNameFilters(filters);
            // filterIndex counts from 1. An index of 0, or one past the list (for example 5 with 3
            // filters), selects the first filter.
            int index = r.filterIndex >= 1 && r.filterIndex <= filters.size() ? r.filterIndex : 1;
            d.selectNameFilter(filters[index - 1]);
        }
        std::string ext = r.defaultExtension;
        // Qt's default suffix has no dot, so ".txt" becomes "txt".
        if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
        d.setDefaultSuffix(toQt(ext));
        if (!r.fileName.empty()) d.selectFile(toQt(r.fileName));
        FileDialogAnswer a;
        a.filterIndex = r.filterIndex;
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return a;
        a.ok = true;
        a.path = withDefaultExtension(fromQt(d.selectedFiles().front()), ext);
        int chosen = filters.indexOf(d.selectedNameFilter());
        // If the chosen filter is not in the list, the request's index stays.
        if (chosen >= 0) a.filterIndex = chosen + 1;
        return a;
    }
};

class QtClipboard : public Clipboard {
public:
    std::string text() override { return fromQt(QGuiApplication::clipboard()->text()); }
    void setText(const std::string& text) override { QGuiApplication::clipboard()->setText(toQt(text)); }
    void setImage(const ClipboardImage& image) override {
        QImage picture;
        picture.loadFromData(reinterpret_cast<const uchar*>(image.png.data()), int(image.png.size()), "PNG");
        QGuiApplication::clipboard()->setImage(picture);
    }
};

class QtPrintDialogs : public PrintDialogs {
public:
    PrintAnswer ask(const PrintRequest& r) override {
        PrintAnswer a;
        auto* printer = static_cast<QPrinter*>(r.printer);
        // Without a printer no dialog is shown and the answer is ok false.
        if (!printer) return a;
        QPrintDialog d(printer, static_cast<QWidget*>(r.owner));
        if (!r.title.empty()) d.setWindowTitle(toQt(r.title));
        a.ok = d.exec() == QDialog::Accepted;
        return a;
    }
};

class QtScreen : public Screen {
public:
    ScreenInfo primary() override {
        ScreenInfo s;
        QScreen* scr = QGuiApplication::primaryScreen();
        // With no primary screen the answer is an empty ScreenInfo.
        if (!scr) return s;
        QRect g = scr->geometry();
        QRect w = scr->availableGeometry();
        s.geometry = {g.x(), g.y(), g.width(), g.height()};
        s.workArea = {w.x(), w.y(), w.width(), w.height()};
        // Logical dpi is rounded to whole dots per inch.
        s.dpiX = qRound(scr->logicalDotsPerInchX());
        s.dpiY = qRound(scr->logicalDotsPerInchY());
        return s;
    }
};

class QtModalDialogs : public ModalDialogs {
public:
    // A request with no exec function counts as rejected.
    int run(const ModalRequest& r) override { return r.exec ? r.exec() : DialogRejected; }
};

}  // namespace

QString toQt(const std::string& bytes) {
    // Bytes that are not valid UTF-8 are read as Latin-1, one character per byte.
    if (validUtf8(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string fromQt(const QString& text) {
    // Always UTF-8, so a Latin-1 byte 0xE9 read in by toQt comes back as the two bytes C3 A9.
    QByteArray b = text.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QStringList qtNameFilters(const std::string& filter) {
    QStringList out;
    for (const FileFilter& f : parseFileFilter(filter)) {
        // Qt separates patterns with spaces: "*.txt;*.csv" becomes "*.txt *.csv".
        QString patterns = toQt(f.patterns).replace(';', ' ');
        QString desc = toQt(f.description);
        // "Text Files (*.txt)" stays as it is, while a bare "Text Files" becomes "Text Files
        // (*.txt)".
        if (desc.endsWith("(" + patterns + ")")) out << desc;
        else out << desc + " (" + patterns + ")";
    }
    return out;
}

SeamSet qtSeams() {
    SeamSet s;
    s.messageBoxes = std::make_shared<QtMessageBoxes>();
    s.inputBoxes = std::make_shared<QtInputBoxes>();
    s.fileDialogs = std::make_shared<QtFileDialogs>();
    s.clipboard = std::make_shared<QtClipboard>();
    s.screen = std::make_shared<QtScreen>();
    s.clock = systemClock();
    s.programs = systemPrograms();
    s.modalDialogs = std::make_shared<QtModalDialogs>();
    s.printDialogs = std::make_shared<QtPrintDialogs>();
    return s;
}

const char* installStartupSeams() {
    std::string script = kvplat::uiScript();
    // Any non-empty script setting selects the scripted set; the real Qt screen is kept, so sizes
    // still come from the display.
    if (!script.empty()) {
        installSeams(scriptedSeams(script, std::string(), std::make_shared<QtScreen>()));
        return "scripted";
    }
    installSeams(qtSeams());
    return "qt";
}

}  // namespace kvui
