#pragma once

class QCommandLineParser;
class QTextStream;

namespace flowview {

// --statement YYYY-MM, --pdf FILE, --xlsx FILE.
void addStatementOptions(QCommandLineParser& parser);
bool statementRequested(const QCommandLineParser& parser);
// True when --pdf or --xlsx comes without --statement: it would be dropped unseen.
bool statementOutputWithoutStatement(const QCommandLineParser& parser);
// True when the arguments ask for a statement, decided before any application object exists:
// such a run needs a QGuiApplication, though no display.
bool asksForStatement(int argc, char** argv);

// --statement YYYY-MM [--node N]... [--pdf FILE] [--xlsx FILE] --store URL. Returns the exit
// code: 0 when every file asked for was written, 1 otherwise, with one line on err.
int writeStatement(const QCommandLineParser& parser, QTextStream& err);

} // namespace flowview
