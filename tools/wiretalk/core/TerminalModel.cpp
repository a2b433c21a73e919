#include "tools/wiretalk/core/TerminalModel.h"

namespace wiretalk {

void Memo::Add(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            Lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    Lines.push_back(line);
}

std::string Memo::Text() const {
    std::string out;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i) out += "\r\n";
        out += Lines[i];
    }
    return out;
}

void Memo::SetText(const std::string& text) {
    Lines.clear();
    if (!text.empty()) Add(text);
    // A trailing line break ends the last line rather than starting an empty one.
    if (!text.empty() && (text.back() == '\n' || text.back() == '\r') && !Lines.empty() && Lines.back().empty())
        Lines.pop_back();
}

std::string Memo::SelText() const {
    const std::string t = Text();
    if (SelStart >= t.size()) return std::string();
    return t.substr(SelStart, SelLength);
}

void Memo::SelectAll() {
    SelStart = 0;
    SelLength = Text().size();
}

void Memo::CaretToEnd() {
    SelStart = Text().size();
    SelLength = 0;
}

void Memo::TypeKey(char key) {
    if (key == '\r' || key == '\n') {
        if (Lines.empty()) Lines.emplace_back();
        Lines.emplace_back();
    } else if (key == 8) {
        if (Lines.empty()) return;
        if (!Lines.back().empty())
            Lines.back().pop_back();
        else if (Lines.size() > 1)
            Lines.pop_back();
        else
            Lines.clear();
    } else if (key != 0) {
        if (Lines.empty()) Lines.emplace_back();
        Lines.back() += key;
    }
    CaretToEnd();
}

}  // namespace wiretalk
