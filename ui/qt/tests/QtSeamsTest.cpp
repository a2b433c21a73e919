/*
 * Tests the Qt-backed seams against real Qt dialogs on the offscreen platform. It covers text
 * conversion between std::string and QString, Windows-style filter strings turned into Qt name
 * filters, message and input boxes answered while their modal loop runs, and the clipboard and
 * primary-screen seams. The fixture's whenModal must be called before the blocking show or ask
 * call, because it only arms a timer that acts once the dialog is open.
 */
#include "ui/qt/QtSeams.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace kvui;
using kvui::testing::OffscreenTest;

class QtSeams : public OffscreenTest {
protected:
    // Runs `act` on the modal window as soon as it is open. A watchdog
    // rejects any modal window left open, so the test never hangs.
    void whenModal(std::function<void(QWidget*)> act) {
        // Parented to qApp rather than the test, since the poll must stay alive while the blocking
        // call below runs the dialog's own event loop.
        auto* poll = new QTimer(qApp);
        poll->setInterval(5);
        // `act` is captured by value because whenModal returns long before the dialog opens; using
        // `poll` as the context object drops the connection once the timer is deleted.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                // The timer is stopped before `act` runs, so each whenModal call acts on exactly
                // one modal window.
                poll->stop();
                poll->deleteLater();
                act(w);
            }
        });
        poll->start();
        // A 20 s watchdog that rejects a modal window left open, so the test cannot hang;
        // QMessageBox and QInputDialog are both QDialogs, so the cast covers them.
        QTimer::singleShot(20000, qApp, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        });
    }
};

TEST_F(QtSeams, Texts) {
    EXPECT_EQ(toQt("Temp \xC2\xB0" "C"), QString::fromUtf8("Temp \u00B0C"));
    // A lone byte that is not valid UTF-8 is read as Latin-1, giving the same QString as the
    // proper two-byte form.
    EXPECT_EQ(toQt("Temp \xB0" "C"), QString::fromUtf8("Temp \u00B0C"));  // a Latin-1 byte
    EXPECT_EQ(fromQt(QString::fromUtf8("Temp \u00B0C")), "Temp \xC2\xB0" "C");
    // A multi-byte sequence cut short makes the whole string fall back to Latin-1.
    EXPECT_EQ(toQt("\xE2\x82"), QString::fromLatin1("\xE2\x82"));  // cut short: not UTF-8
}

TEST_F(QtSeams, NameFilters) {
    // Input is "description|pattern" pairs; only the descriptions are kept.
    EXPECT_EQ(qtNameFilters("Text Files (*.txt)|*.txt|All Files (*.*)|*.*"),
              QStringList({"Text Files (*.txt)", "All Files (*.*)"}));
    // The ';'-separated patterns are appended space-separated to the description, and the empty
    // trailing pair adds no filter.
    EXPECT_EQ(qtNameFilters("./datafiles (*.tad;*.tad2)|*.tad;*.tad2||"),
              QStringList({"./datafiles (*.tad;*.tad2) (*.tad *.tad2)"}));
    EXPECT_EQ(qtNameFilters("Protocols|*.prot"), QStringList({"Protocols (*.prot)"}));
}

// The Qt message box: the Windows buttons, the default button and the
// answer of the button pressed.
TEST_F(QtSeams, MessageBoxButtons) {
    // Each case maps MB_ type flags to the Qt buttons and icon expected, and to the ID returned
    // when the default button is clicked.
    auto boxes = qtSeams().messageBoxes;
    struct Case {
        unsigned type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        int def;
    } cases[] = {
        {MB_OK, QMessageBox::Ok, QMessageBox::NoIcon, IDOK},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Question, IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3,
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Critical, IDIGNORE},
        {MB_RETRYCANCEL | MB_ICONWARNING, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Warning, IDRETRY},
    };
    for (const Case& c : cases) {
        QMessageBox::StandardButtons seen;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            seen = box->standardButtons();
            icon = box->icon();
            title = box->windowTitle();
            // Clicking the default button stands for Enter. MB_DEFBUTTON2 on Yes/No/Cancel makes
            // No the default, so show returns IDNO; with no DEFBUTTON flag the first button is the
            // default, as in Retry/Cancel giving IDRETRY.
            box->defaultButton()->click();  // Enter
        });
        MessageBoxRequest r;
        r.text = "There was an error removing the file on the device, see debug log for deatils";
        r.caption = "Error";
        r.type = c.type;
        EXPECT_EQ(boxes->show(r), c.def) << messageBoxTypeText(c.type);
        EXPECT_EQ(seen, c.buttons);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(title, "Error");
    }
    // Esc on an OK/Cancel box.
    whenModal([](QWidget* w) { static_cast<QMessageBox*>(w)->escapeButton()->click(); });
    MessageBoxRequest r;
    r.type = MB_OKCANCEL;
    // On an OK/Cancel box the escape button answers IDCANCEL.
    EXPECT_EQ(boxes->show(r), IDCANCEL);
}

TEST_F(QtSeams, InputBox) {
    auto input = qtSeams().inputBoxes;
    int maxLength = 0;
    whenModal([&](QWidget* w) {
        auto* d = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Input Requested");
        EXPECT_EQ(d->labelText(), " ENTER YOUR NAME");
        EXPECT_EQ(d->textValue(), "old");
        maxLength = d->findChild<QLineEdit*>()->maxLength();
        d->setTextValue("new");
        d->accept();
    });
    InputRequest r;
    r.caption = "Input Requested";
    r.prompt = " ENTER YOUR NAME";
    r.text = "old";
    InputAnswer a = input->ask(r);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "new");
    // The line edit is limited to 255 characters.
    EXPECT_EQ(maxLength, 255);
    whenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    a = input->ask(r);
    EXPECT_FALSE(a.ok);
    // A rejected dialog gives ok false and hands back the request's original text, not what was
    // typed.
    EXPECT_EQ(a.text, "old");
}

TEST_F(QtSeams, ClipboardAndScreen) {
    SeamSet s = qtSeams();
    // The CR LF pair and the multi-byte UTF-8 text must come back byte for byte.
    s.clipboard->setText("Temp \xC2\xB0" "C\r\nline 2");
    EXPECT_EQ(s.clipboard->text(), "Temp \xC2\xB0" "C\r\nline 2");
    ScreenInfo info = s.screen->primary();
    // 96 follows from the fixture fixing the font DPI.
    EXPECT_EQ(info.dpiX, 96);
    EXPECT_GT(info.workArea.width, 0);
}
