/*
 * Builds a message window with a read-only, unwrapped text box and three push buttons, all created
 * up front. The setters store their values and push them to the widgets only once initialised() is
 * true; OnInitDialog applies everything stored so far. LayoutButtons shows only the first
 * buttonCount_ buttons, centred. A click records the button's number (1 to 3) as the result and
 * closes the window with accept.
 */
#include "gui/kit/DocumentMsgDlg.h"

#include "ui/qt/ControlId.h"
#include "ui/qt/QtSeams.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

CDocumentMsgDlg::CDocumentMsgDlg(QWidget* parent, const std::string& text, const char* label1, const char* label2,
                                 const char* label3)
    : ThemedPopupDialog(IDD, parent), text_(text) {
    setWindowTitle(QStringLiteral("Message"));
    resize(dlu(0, 0, 364, 250).size());
    edit_ = kvui::withControlId(new QPlainTextEdit(this), IDC_TEXT);
    edit_->setReadOnly(true);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setGeometry(dlu(7, 7, 350, 214));
    const int ids[3] = {IDC_BUTTON1, IDC_BUTTON2, IDC_BUTTON3};
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = kvui::withControlId(new QPushButton(this), ids[i]);
        buttons_[i]->setGeometry(dlu(7 + 60 * i, 229, 50, 14));
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { OnButton(i + 1); });
    }
    const char* labels[3] = {label1, label2, label3};
    // Each non-null label adds one to the count; before initialisation SetButtonLabel only stores
    // the text.
    for (int i = 0; i < 3; ++i)
        if (labels[i]) {
            ++buttonCount_;
            SetButtonLabel(i, labels[i]);
        }
}

void CDocumentMsgDlg::SetButtonCount(int n) {
    // The count is clamped, so 5 gives 3 and -1 gives 0.
    buttonCount_ = n < 0 ? 0 : n > 3 ? 3 : n;
    if (initialised()) LayoutButtons();
}

void CDocumentMsgDlg::SetButtonLabel(int index, const std::string& label) {
    if (index < 0 || index > 2) return;
    labels_[index] = label.substr(0, 64);
    if (initialised()) buttons_[index]->setText(kvui::toQt(labels_[index]));
}

void CDocumentMsgDlg::SetTitle(const std::string& title) {
    title_ = title;
    if (initialised()) setWindowTitle(kvui::toQt(title_));
}

void CDocumentMsgDlg::SetText(const std::string& text) {
    text_ = text;
    if (initialised()) ShowText();
}

void CDocumentMsgDlg::SetTextFromFile(FILE* file) {
    std::string text;
    char line[1024];
    // fgets reads at most 1023 bytes at a time, so a longer line arrives in pieces and only the
    // piece holding its newline gets the CR.
    while (file && std::fgets(line, sizeof line, file)) {
        std::string piece(line);
        // A line of a file written with CR LF keeps its ending.
        if (!piece.empty() && piece.back() == '\n' && (piece.size() < 2 || piece[piece.size() - 2] != '\r'))
            piece.insert(piece.size() - 1, 1, '\r');
        text += piece;
    }
    SetText(text);
}

void CDocumentMsgDlg::Show() {
    InitDialog();
    result_ = 0;
    show();
    raise();
    update();
}

void CDocumentMsgDlg::Close() { hide(); }

bool CDocumentMsgDlg::OnInitDialog() {
    ThemedPopupDialog::OnInitDialog();
    LayoutButtons();
    for (int i = 0; i < 3; ++i) buttons_[i]->setText(kvui::toQt(labels_[i]));
    if (!title_.empty()) setWindowTitle(kvui::toQt(title_));
    ShowText();
    return true;
}

void CDocumentMsgDlg::LayoutButtons() {
    const QRect first = buttons_[0]->geometry();
    const int w = first.width();
    // The row of shown buttons, each w wide with 10-pixel gaps, is centred. At a width of 400, w
    // of 80 and two buttons, left = (400 - 180 + 10) / 2 = 115, giving buttons at 115 and 205
    // whose span of 170 leaves 115 on each side.
    int left = (width() - buttonCount_ * (w + 10) + 10) / 2;
    for (int i = 0; i < 3; ++i) {
        const bool shown = i < buttonCount_;
        buttons_[i]->setVisible(shown);
        buttons_[i]->setEnabled(shown);
        if (!shown) continue;
        buttons_[i]->setGeometry(left, first.top(), w, first.height());
        left += w + 10;
    }
}

void CDocumentMsgDlg::ShowText() {
    // The box shows CR LF as one line break.
    QString shown = kvui::toQt(text_);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit_->setPlainText(shown);
    // Moving the cursor to the end and then setting the bar to its maximum leaves the last line in
    // view.
    if (scrollToEnd) {
        edit_->moveCursor(QTextCursor::End);
        edit_->ensureCursorVisible();
        edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
    }
}

void CDocumentMsgDlg::OnButton(int result) {
    result_ = result;
    accept();
}
