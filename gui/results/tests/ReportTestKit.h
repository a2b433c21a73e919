// What the report tests of the result windows share: the export dialog
// answered through the fake UI, and the messages shown.
#pragma once

#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace reporttest {

// The export dialog prints (or saves to `file`, when given); the page it
// wrote is kept in `written`, and `edit` may change it then.
inline void answerExport(kvui::FakeUi& ui, const std::string& file, std::string& written,
                         std::function<void(const std::string&)> edit = {}) {
    if (!file.empty()) ui.answerFile(file);
    ui.answerDialog(
        kvui::DialogAccepted,
        [&written, file, edit](void* d) {
            auto* dlg = static_cast<DlgHTMLExport*>(static_cast<QDialog*>(d));
            kvui::findControl<QCheckBox>(dlg, 1124)->setChecked(!file.empty());
            kvui::findControl<QPushButton>(dlg, 1608)->click();
            written = kvtest::readFile(dlg->OutputPath());
            if (edit) edit(dlg->OutputPath());
        },
        "Print HTML Report");
}

// The texts of the message boxes shown so far.
inline std::vector<std::string> messages(kvui::FakeUi& ui) {
    std::vector<std::string> out;
    for (const kvui::Question& q : ui.questions())
        if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
    return out;
}

// The print form that follows a printed report: it shows `document`, the
// picture `picture` lies beside it, and it prints to the PDF `pdf`; `printed`
// is set once it has.
inline void answerPrintForm(kvui::FakeUi& ui, const std::string& document, const std::string& picture,
                            const std::string& pdf, bool& printed) {
    ui.answerDialog(
        kvui::DialogAccepted,
        [&ui, &printed, document, picture, pdf](void* d) {
            auto* form = static_cast<DialogPrintForm*>(static_cast<QDialog*>(d));
            EXPECT_EQ(form->Document(), document);
            EXPECT_TRUE(std::filesystem::exists(picture));
            ui.answerPrint(pdf);
            form->show();
            ASSERT_TRUE(kvui::testing::waitFor([&] { return !form->printPending() && form->printed(); }));
            printed = true;
            form->hide();
        },
        "Printing...");
}

}  // namespace reporttest
