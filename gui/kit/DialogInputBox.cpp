/*
 * Builds the input box from fixed dialog-unit geometry, fills it from its public fields in
 * OnInitDialog, and leaves the answer in m_text: the edited text on OK, cleared on reject.
 * InputBoxDialogs::ask copies a request into a dialog on the stack and runs it modally. InputBox
 * sends every call through whichever input-box seam is installed, and InstallInputBoxDialogs makes
 * that this dialog only for the "qt" choice.
 */
#include "gui/kit/DialogInputBox.h"

#include "ui/qt/ControlId.h"
#include "ui/qt/QtSeams.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <climits>
#include <cstring>
#include <memory>

DialogInputBox::DialogInputBox(QWidget* parent) : ThemedPopupDialog(IDD, parent) {
    setWindowTitle(QStringLiteral("Input Box"));
    setFixedSize(dlu(0, 0, 222, 69).size());
    prompt_ = kvui::withControlId(new QLabel(QStringLiteral("Prompt Text"), this), IDC_PROMPT);
    prompt_->setGeometry(dlu(7, 7, 154, 32));
    prompt_->setWordWrap(true);
    prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    edit_ = kvui::withControlId(new QLineEdit(this), IDC_EDIT);
    edit_->setGeometry(dlu(7, 47, 208, 14));
    auto* ok = kvui::withControlId(new QPushButton(QStringLiteral("OK"), this), IDC_OK);
    ok->setGeometry(dlu(168, 7, 47, 14));
    ok->setDefault(true);
    auto* cancel = kvui::withControlId(new QPushButton(QStringLiteral("Cancel"), this), IDC_CANCEL);
    cancel->setGeometry(dlu(168, 24, 47, 14));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

bool DialogInputBox::OnInitDialog() {
    ThemedPopupDialog::OnInitDialog();
    prompt_->setText(kvui::toQt(m_prompt));
    setWindowTitle(kvui::toQt(m_caption));
    // Zero or a negative length means no limit; a length of 20 caps the line at 20 characters.
    edit_->setMaxLength(m_maxLength > 0 ? m_maxLength : INT_MAX);
    edit_->setText(kvui::toQt(m_text));
    edit_->selectAll();
    edit_->setFocus();
    return false;  // the focus is set
}

void DialogInputBox::OnOK() {
    m_text = kvui::fromQt(edit_->text());
    accept();
}

void DialogInputBox::reject() {
    // Qt routes Esc and closing the window through reject as well, so clearing here gives those
    // the same empty text as Cancel.
    m_text.clear();
    ThemedPopupDialog::reject();
}

kvui::InputAnswer InputBoxDialogs::ask(const kvui::InputRequest& request) {
    DialogInputBox box(static_cast<QWidget*>(request.owner));
    box.m_caption = request.caption;
    box.m_prompt = request.prompt;
    box.m_text = request.text;
    box.m_maxLength = request.maxLength;
    kvui::InputAnswer answer;
    answer.ok = box.DoModal() == kvui::DialogAccepted;
    // After a refusal the request's own text is returned, not the cleared m_text; InputBox then
    // turns any refusal into an empty string.
    answer.text = answer.ok ? box.GetText() : request.text;
    return answer;
}

std::string InputBox(const std::string& prompt, const std::string& caption, const std::string& defaultText,
                     QWidget* parent, int maxLength) {
    kvui::InputRequest request;
    request.caption = caption;
    request.prompt = prompt;
    request.text = defaultText;
    request.maxLength = maxLength;
    request.owner = parent;
    const kvui::InputAnswer answer = kvui::seams().inputBoxes->ask(request);
    return answer.ok ? answer.text : std::string();
}

bool InstallInputBoxDialogs(const char* seamChoice) {
    // A null choice, or any text other than "qt", leaves the installed seam as it was and returns
    // false.
    if (!seamChoice || std::strcmp(seamChoice, "qt") != 0) return false;
    kvui::setInputBoxes(std::make_shared<InputBoxDialogs>());
    return true;
}
