// The page at /: the site as the 现场 window's board shows it, one file of HTML, CSS and script
// (serve/site_page.html) built into the program, so that it needs nothing from the internet.
#pragma once

#include <QByteArray>

namespace cmdlookup {

QByteArray SitePage();

}  // namespace cmdlookup
