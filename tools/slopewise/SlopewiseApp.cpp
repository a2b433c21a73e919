/*
 * Reads the command line, builds the gradient window from it and runs that window modally.
 * ParseCommandLine strips one leading '/' or '-' and marks the parameter as a flag before the
 * virtual ParseParam sees it. So "use48", "/use48" and "-use48" all set start48. Any other
 * parameter goes to the base class, which keeps the first non-flag parameter as fileName.
 */
#include "tools/slopewise/SlopewiseApp.h"

#include "tools/slopewise/SlopewiseDlg.h"

namespace kvsw {

void CCommandLineInfo::ParseParam(const std::string& param, bool flag, bool /*last*/) {
    if (!flag && fileName.empty()) fileName = param;
}

void SlopewiseCommandLineInfo::ParseParam(const std::string& param, bool flag, bool last) {
    if (param == "use48")
        start48 = true;
    else
        CCommandLineInfo::ParseParam(param, flag, last);
}

void CSlopewiseApp::ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        std::string p = params[i];
        const bool flag = !p.empty() && (p[0] == '/' || p[0] == '-');
        if (flag) p.erase(0, 1);
        info.ParseParam(p, flag, i + 1 == params.size());
    }
}

bool CSlopewiseApp::InitInstance(const std::vector<std::string>& params) {
    SlopewiseCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo, params);
    CSlopewiseDlg dlg(cmdInfo.start48);
    // mainWnd_ points at an object on the stack, so it is cleared before the dialog goes out of
    // scope on return.
    mainWnd_ = &dlg;
    // The result is not looked at: a window that could not be made ends the
    // program as closing it does.
    dlg.DoModal();
    mainWnd_ = nullptr;
    return false;
}

void CSlopewiseApp::OnAppAbout(QWidget* parent) {
    CAboutDlg about(parent);
    about.execModal();
}

}  // namespace kvsw
