// LM's input box (dialog 254 "Input Box"): a prompt and one edit line.
// OK gives the edited text; Cancel, Esc and closing give "".
//
// It is LM's input-box seam (kvui::InputBoxes): start-up installs it when the
// Qt seams were chosen, so every input box of LM, kvui::inputBox included,
// is this dialog; scripted runs and tests keep their own answers.
#pragma once

#include "gui/kit/ThemedDialog.h"
#include "ui/Seams.h"

#include <string>

class QLabel;
class QLineEdit;

class DialogInputBox : public ThemedPopupDialog {
public:
    enum { IDD = 254, IDC_EDIT = 1358, IDC_OK = 1359, IDC_CANCEL = 1360, IDC_PROMPT = 1361 };

    explicit DialogInputBox(QWidget* parent = nullptr);

    std::string m_caption;
    std::string m_prompt;
    std::string m_text;    // the first content; after the dialog, the answer
    int m_maxLength = 0;   // 0: no limit

    std::string GetText() const { return m_text; }

    void reject() override;

protected:
    bool OnInitDialog() override;

private:
    void OnOK();

    QLabel* prompt_;
    QLineEdit* edit_;
};

// Shows the input box modally: the text typed after OK, "" after Cancel.
// Asked through the input-box seam.
std::string InputBox(const std::string& prompt, const std::string& caption, const std::string& defaultText,
                     QWidget* parent, int maxLength);

// The input-box seam made of DialogInputBox.
class InputBoxDialogs : public kvui::InputBoxes {
public:
    kvui::InputAnswer ask(const kvui::InputRequest& request) override;
};

// Installs InputBoxDialogs when `seamChoice` (kvui::installStartupSeams()'s
// answer) is "qt": true when installed.
bool InstallInputBoxDialogs(const char* seamChoice);
