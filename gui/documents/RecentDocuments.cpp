/*
 * Records a document in the user's recently-used XBEL bookmark file. addRecentDocument locates and
 * reads the file with a size cap, turns the path into a file URI and passes the text to
 * addRecentBookmark. That function either writes a fresh document or parses the existing one with
 * a stream reader, drops this document's old entry and inserts a new one just before the root's
 * closing tag. The whole text is then saved back, while an existing file that fails to parse or
 * lacks the expected root and namespaces is left as it is.
 */
#include "gui/documents/RecentDocuments.h"

#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QString>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace kvdocs {

namespace {

const char* const kBookmarkNs = "http://www.freedesktop.org/standards/desktop-bookmarks";
const char* const kMimeNs = "http://www.freedesktop.org/standards/shared-mime-info";
// Bookmark files are small; a larger one is not ours to rewrite.
constexpr std::size_t kReadCap = 16u * 1024u * 1024u;

// Escapes the five XML special characters so the text can sit inside a double- or single-quoted
// attribute.
std::string xmlAttribute(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += ch; break;
        }
    }
    return out;
}

// `added` carries over from any old entry, while `stamp` sets the modified and visited times of
// both the bookmark and its application.
std::string bookmarkElement(const std::string& uri, const std::string& mimeType, const std::string& application,
                            const std::string& added, const std::string& stamp, long long count) {
    const std::string app = xmlAttribute(application);
    return "  <bookmark href=\"" + xmlAttribute(uri) + "\" added=\"" + xmlAttribute(added) + "\" modified=\"" +
           stamp + "\" visited=\"" + stamp +
           "\">\n"
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"" +
           xmlAttribute(mimeType) +
           "\"/>\n"
           "        <bookmark:applications>\n"
           "          <bookmark:application name=\"" +
           app + "\" exec=\"&apos;" + app + " %u&apos;\" modified=\"" + stamp + "\" count=\"" +
           std::to_string(count) +
           "\"/>\n"
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>\n";
}

// The '<' that begins the tag read after a token that ended at `end`: the
// reader's offset after a text token may lie one past that '<' already.
qint64 tagStart(const QString& text, qint64 end) {
    // lastIndexOf searches backward from the given index inclusive; clamping to size-1 keeps that
    // index inside the text when the offset is at the end, and with no '<' the offset itself is
    // used.
    const qsizetype at = text.lastIndexOf(QLatin1Char('<'), qsizetype(std::min<qint64>(end, text.size() - 1)));
    return at < 0 ? end : at;
}

}  // namespace

std::string recentlyUsedPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // Only an absolute XDG_DATA_HOME is used, as the base-directory rules require; otherwise
    // HOME/.local/share, or /.local/share when HOME is unset.
    if (data && data[0] == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.local/share";
    }
    return folder + "/recently-used.xbel";
}

std::string bookmarkStamp(int64_t wallMs) {
    const std::time_t seconds = std::time_t(wallMs / 1000);
    std::tm t{};
    // UTC time in whole seconds; the milliseconds are dropped and the fraction is always written
    // as six zeros.
    gmtime_r(&seconds, &t);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &t);
    return std::string(text) + ".000000Z";
}

bool addRecentBookmark(const std::string& existing, const std::string& uri, const std::string& mimeType,
                       const std::string& application, const std::string& stamp, std::string& out) {
    // No existing text: a new document with only this entry, added and modified both at `stamp`,
    // and a count of 1.
    if (existing.empty()) {
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<xbel version=\"1.0\"\n"
              "      xmlns:bookmark=\"" +
              std::string(kBookmarkNs) +
              "\"\n"
              "      xmlns:mime=\"" +
              std::string(kMimeNs) + "\"\n>\n" + bookmarkElement(uri, mimeType, application, stamp, stamp, 1) +
              "</xbel>";
        return true;
    }
    const QString text = QString::fromUtf8(existing.data(), qsizetype(existing.size()));
    QXmlStreamReader xml(text);
    const QString href = QString::fromStdString(uri);
    qint64 previousEnd = 0;    // where the token being read began (or one past)
    qint64 oldStart = -1, oldEnd = -1, rootEnd = -1;
    int depth = 0;
    int inOld = 0;  // depth of the listed bookmark of this document, 0 outside
    std::string added = stamp;
    long long count = 0;
    bool rootOk = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                // The root must be xbel with the bookmark and mime prefixes bound to the expected
                // namespaces; otherwise the function fails without producing output.
                if (xml.name() != QLatin1String("xbel")) return false;
                bool bookmarkNs = false, mimeNs = false;
                for (const QXmlStreamNamespaceDeclaration& d : xml.namespaceDeclarations()) {
                    if (d.prefix() == QLatin1String("bookmark") && d.namespaceUri() == QLatin1String(kBookmarkNs))
                        bookmarkNs = true;
                    if (d.prefix() == QLatin1String("mime") && d.namespaceUri() == QLatin1String(kMimeNs))
                        mimeNs = true;
                }
                rootOk = bookmarkNs && mimeNs;
                if (!rootOk) return false;
            } else if (depth == 2 && xml.name() == QLatin1String("bookmark") && oldStart < 0 &&
                       xml.attributes().value(QLatin1String("href")) == href) {
                // Only the first top-level bookmark with this href is taken; its start is the '<'
                // of its tag, found back from the previous token's end.
                oldStart = tagStart(text, previousEnd);
                inOld = depth;
                const QStringView a = xml.attributes().value(QLatin1String("added"));
                if (!a.isEmpty()) added = a.toString().toStdString();
            } else if (inOld && xml.name() == QLatin1String("application") &&
                       xml.namespaceUri() == QLatin1String(kBookmarkNs) &&
                       xml.attributes().value(QLatin1String("name")) == QString::fromStdString(application)) {
                // The count comes from this application's own entry inside the old bookmark; a
                // missing or unparsable count reads as 0, so the new entry gets 1.
                count = xml.attributes().value(QLatin1String("count")).toLongLong();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (inOld && depth == inOld) {
                // characterOffset after an end element lies just past its '>', so the old entry
                // spans from oldStart up to here.
                oldEnd = xml.characterOffset();
                inOld = 0;
            }
            // Start of the root's end tag: the new entry goes in here, ahead of "</xbel>" and
            // whatever follows it.
            if (depth == 1) rootEnd = tagStart(text, previousEnd);
            --depth;
        }
        previousEnd = xml.characterOffset();
    }
    // A parse error, or a root that never closes, leaves `out` unset and returns false.
    if (xml.hasError() || !rootOk || rootEnd < 0) return false;

    const std::string entry = bookmarkElement(uri, mimeType, application, added, stamp, count + 1);
    QString result = text.left(rootEnd);
    if (oldStart >= 0 && oldEnd > oldStart) {
        // The old entry goes; the new one closes the list.
        // Whole lines: its indentation and its line end go with it.
        while (oldStart > 0 && (text[oldStart - 1] == QLatin1Char(' ') || text[oldStart - 1] == QLatin1Char('\t')))
            --oldStart;
        qint64 end = oldEnd;
        if (end < text.size() && text[end] == QLatin1Char('\n')) ++end;
        // Keeps everything between the removed entry and the root's end tag, so the other
        // bookmarks stay in order and the new one lands last.
        result = text.left(oldStart) + text.mid(end, rootEnd - end);
    }
    // Makes the new entry, which begins with two spaces of indent, start on its own line.
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n'))) result += QLatin1Char('\n');
    const QByteArray head = result.toUtf8();
    const QByteArray tail = text.mid(rootEnd).toUtf8();
    out = std::string(head.constData(), size_t(head.size())) + entry + std::string(tail.constData(), size_t(tail.size()));
    return true;
}

bool addRecentDocument(const std::string& path, const std::string& mimeType) {
    const std::string file = recentlyUsedPath();
    std::string existing;
    std::error_code ec;
    // symlink_status makes a link count as present even when its target is missing; the bounded
    // read then decides.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        if (!kvplat::readFileBounded(file, existing, kReadCap)) return false;
        if (existing.empty()) return false;  // an empty file is not ours to fill
    } else {
        // Folder creation errors go into ec and are not checked here.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    }
    // The path becomes a percent-encoded file URI, the form against which the href attributes are
    // compared.
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
    std::string updated;
    if (!addRecentBookmark(existing, std::string(uri.constData(), size_t(uri.size())), mimeType, "LM",
                           bookmarkStamp(kvui::wallMs()), updated))
        return false;
    return kvplat::saveFile(file, updated);
}

}  // namespace kvdocs
