// The document dialog (dialog 197 "Message"): a long text (a log file, a
// report) in a read-only box with up to three buttons under it, shown
// modelessly (Show) or modally (DoModal). The result is the button pressed
// (1, 2 or 3; 0 while none was).
#pragma once

#include "gui/kit/ThemedDialog.h"

#include <cstdio>
#include <string>

class QPlainTextEdit;
class QPushButton;

class CDocumentMsgDlg : public ThemedPopupDialog {
public:
    enum { IDD = 197, IDC_BUTTON1 = 1216, IDC_BUTTON2 = 1219, IDC_BUTTON3 = 3, IDC_TEXT = 1221 };

    // The labels given (null: absent) are put on the buttons in order; as
    // many buttons show as labels are given.
    CDocumentMsgDlg(QWidget* parent, const std::string& text, const char* label1 = nullptr,
                    const char* label2 = nullptr, const char* label3 = nullptr);

    // Each setter updates the window when it has been initialised.
    void SetButtonCount(int n);  // 0 to 3
    // Button `index` (0 to 2) takes the label, cut to 64 characters.
    void SetButtonLabel(int index, const std::string& label);
    void SetTitle(const std::string& title);
    void SetText(const std::string& text);
    // The file's text from its current position to its end, each line
    // ending in CR LF.
    void SetTextFromFile(FILE* file);
    // Initialises and shows the window (modeless); the result starts at 0.
    void Show();
    void Close();
    int GetResult() const { return result_; }

    const std::string& GetText() const { return text_; }
    int GetButtonCount() const { return buttonCount_; }
    bool scrollToEnd = true;  // show the text's last line

protected:
    bool OnInitDialog() override;

private:
    void LayoutButtons();
    void ShowText();
    void OnButton(int result);

    std::string text_;
    std::string title_;
    int buttonCount_ = 0;
    std::string labels_[3];
    QPushButton* buttons_[3];
    QPlainTextEdit* edit_;
    int result_ = 0;
};
