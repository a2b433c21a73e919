// DialogPrintForm ("Printing...", dialog 264): shows an HTML page (with the
// pictures of its folder) in the browser 1408 and prints it once it has
// loaded: the print dialog is asked first (the print-dialog seam), then the
// page goes to the chosen printer or PDF file through QPrinter. OK (1)
// closes the dialog. A print that cannot be started is only logged.
#pragma once

#include "gui/kit/ThemedDialog.h"

#include <functional>
#include <memory>
#include <string>

class QPainter;
class QSizeF;
class QTextBrowser;
class QTextDocument;

class DialogPrintForm : public ThemedPopupDialog {
public:
    enum { IDD = 264 };
    explicit DialogPrintForm(QWidget* parent = nullptr);
    ~DialogPrintForm() override;

    void SetDocument(const std::string& path) { path_ = path; }
    const std::string& Document() const { return path_; }

    // Loads the page into the browser and marks the print pending (done
    // when the dialog is shown).
    void Navigate();
    // The page has loaded: a pending print is made.
    void OnDownloadComplete();
    bool printPending() const { return pending_; }
    // Whether the last print went out (false: cancelled or failed).
    bool printed() const { return printed_; }

    // The page as a document with its pictures loaded, for printing. The
    // pictures are named relative to the page's folder, in the document and
    // in any copy made of it.
    static std::unique_ptr<QTextDocument> loadPage(const std::string& path);
    // Paints the document as it prints: laid out on pages of `pageSize` (in
    // the document's pixels), each page painted in turn at the painter's
    // origin, `nextPage` called between two pages (false ends the
    // painting). The number of pages painted.
    static int paintPages(QTextDocument& page, QPainter& painter, const QSizeF& pageSize,
                          const std::function<bool()>& nextPage);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void print();

    std::string path_;
    bool pending_ = false;
    bool printed_ = false;
    bool navigated_ = false;
    QTextBrowser* browser_;
};

