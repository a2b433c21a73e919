// The questions the document tests' fake seams were asked, by kind.
#pragma once

#include "ui/FakeSeams.h"

#include <string>
#include <vector>

namespace kvdoctest {

inline std::vector<kvui::Question> questionsOf(const kvui::FakeUi& ui, kvui::QuestionKind kind) {
    std::vector<kvui::Question> out;
    for (const kvui::Question& q : ui.questions())
        if (q.kind == kind) out.push_back(q);
    return out;
}

inline std::vector<std::string> messageTexts(const kvui::FakeUi& ui) {
    std::vector<std::string> out;
    for (const kvui::Question& q : questionsOf(ui, kvui::QuestionKind::Message)) out.push_back(q.text);
    return out;
}

}  // namespace kvdoctest
