# Writes the page into a C++ source as one string, so that the program serves it from itself.
file(READ "${INPUT}" page)
file(WRITE "${OUTPUT}"
    "// Made by serve/embed_page.cmake from serve/site_page.html: edit that file.\n"
    "#include \"serve/site_page.h\"\n\n"
    "namespace cmdlookup {\n\n"
    "QByteArray SitePage() {\n"
    "    static const QByteArray page = QByteArrayLiteral(R\"cmdlookup_page(${page})cmdlookup_page\");\n"
    "    return page;\n"
    "}\n\n"
    "}  // namespace cmdlookup\n")
