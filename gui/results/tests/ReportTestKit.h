// What the report tests of the result windows share: the export dialog
// answered through the fake UI, and the messages shown.
#pragma once

#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include "gui/kit/GridCtrl.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDialog>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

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

// A page as the print path paints it: its pages one below the other (A4 at
// the document's 96 pixels an inch, no margin, so the document's
// coordinates are the picture's), where its pictures lie (by their names),
// the cell texts of its tables by row, and its text.
struct PrintedPage {
    QImage image;
    std::map<std::string, QRect> pictures;
    // The picture files beside the page, by the names the page gives them.
    std::map<std::string, QImage> files;
    std::vector<std::vector<std::vector<std::string>>> tables;
    std::string text;
    // The pictures the print form's browser shows of the page (by name).
    std::vector<std::string> inForm;
};

inline void collectTables(QTextFrame* frame, std::vector<std::vector<std::vector<std::string>>>& out) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            std::vector<std::vector<std::string>> rows;
            for (int r = 0; r < table->rows(); ++r) {
                std::vector<std::string> cells;
                for (int c = 0; c < table->columns(); ++c) {
                    QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
                    cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
                    cells.push_back(cursor.selectedText().toStdString());
                }
                rows.push_back(cells);
            }
            out.push_back(rows);
        }
        collectTables(child, out);
    }
}

inline PrintedPage printedPage(const std::string& path) {
    PrintedPage out;
    std::unique_ptr<QTextDocument> doc = DialogPrintForm::loadPage(path);
    if (!doc) return out;
    const QSizeF a4(794, 1123);
    doc->setPageSize(a4);
    out.image = QImage(int(a4.width()), int(a4.height()) * doc->pageCount(), QImage::Format_RGB32);
    out.image.fill(Qt::white);
    {
        QPainter painter(&out.image);
        DialogPrintForm::paintPages(*doc, painter, a4, [&painter, &a4] {
            painter.translate(0, a4.height());
            return true;
        });
    }
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QPointF origin = doc->documentLayout()->blockBoundingRect(b).topLeft();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat()) continue;
            const QTextImageFormat image = f.charFormat().toImageFormat();
            const QVariant data = doc->resource(QTextDocument::ImageResource, QUrl(image.name()));
            QSize size =
                data.typeId() == QMetaType::QPixmap ? data.value<QPixmap>().size() : data.value<QImage>().size();
            if (image.width() > 0) size.setWidth(int(image.width()));
            if (image.height() > 0) size.setHeight(int(image.height()));
            const int at = f.position() - b.position();
            const QTextLine line = b.layout()->lineForTextPosition(at);
            if (!line.isValid()) continue;
            // An inline picture stands on the line's base line.
            const QPointF topLeft(origin.x() + line.cursorToX(at),
                                  origin.y() + line.y() + line.ascent() - size.height());
            out.pictures[image.name().toStdString()] = QRect(topLeft.toPoint(), size);
            const std::string file =
                std::filesystem::path(path).parent_path().string() + "/" + image.name().toStdString();
            out.files[image.name().toStdString()] = QImage(QString::fromStdString(file));
        }
    }
    collectTables(doc->rootFrame(), out.tables);
    out.text = doc->toPlainText().toStdString();
    return out;
}

// The share of the pixels of `area` in the page that are the picture's own
// (0 to 1): how much of the picture the page shows where it places it.
inline double shownShare(const PrintedPage& page, const std::string& name) {
    const auto at = page.pictures.find(name);
    const auto file = page.files.find(name);
    if (at == page.pictures.end() || file == page.files.end() || file->second.isNull()) return 0.0;
    const QRect area = at->second;
    if (area.isEmpty() || !page.image.rect().contains(area)) return 0.0;
    const QImage picture = file->second.scaled(area.size());
    int same = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if (kvui::testing::colourMatches(page.image.pixel(area.x() + x, area.y() + y), picture.pixelColor(x, y), 8))
                ++same;
    return double(same) / double(area.width() * area.height());
}

// The rows of a view's table as the report writes them: every column, an
// empty cell as "-".
inline std::vector<std::vector<std::string>> gridRows(const GridCtrl& grid) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < grid.GetRowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < grid.GetColumnCount(); ++c) {
            const std::string text = grid.GetItemText(r, c);
            cells.push_back(text.empty() ? "-" : text);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The print form of a printed report: the page it prints is painted as the
// print path paints it into `page` (while the pictures lie beside it), then
// it prints to the PDF `pdf`.
inline void answerPrintFormPainted(kvui::FakeUi& ui, const std::string& pdf, PrintedPage& page, bool& printed) {
    ui.answerDialog(
        kvui::DialogAccepted,
        [&ui, &page, &printed, pdf](void* d) {
            auto* form = static_cast<DialogPrintForm*>(static_cast<QDialog*>(d));
            page = printedPage(form->Document());
            ui.answerPrint(pdf);
            form->show();
            ASSERT_TRUE(kvui::testing::waitFor([&] { return !form->printPending() && form->printed(); }));
            if (auto* browser = kvui::findControl<QTextBrowser>(form, 1408)) {
                for (const auto& [name, at] : page.pictures) {
                    const QVariant picture = browser->document()->resource(
                        QTextDocument::ImageResource, QUrl(QString::fromStdString(name)));
                    const bool shown = picture.typeId() == QMetaType::QPixmap ? !picture.value<QPixmap>().isNull()
                                                                              : !picture.value<QImage>().isNull();
                    if (shown) page.inForm.push_back(name);
                }
            }
            printed = true;
            form->hide();
        },
        "Printing...");
}

// The names of the page's pictures.
inline std::vector<std::string> pictureNames(const PrintedPage& page) {
    std::vector<std::string> names;
    for (const auto& [name, at] : page.pictures) names.push_back(name);
    return names;
}

// A 0x00BBGGRR colour.
inline QColor colourOf(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

}  // namespace reporttest
