/*
 * Runs the program without a window: parses the arguments, answers usage errors and the help text
 * at once, then loads the file and hands control to the runner, whose result is the exit code.
 */
#include "headless/RunHeadless.h"

#include "headless/HeadlessOptions.h"
#include "headless/HeadlessRunner.h"
#include "headless/LineWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int RunHeadless(int argc, char **argv)
{
    QStringList aArgs;
    for (int i = 1; i < argc; ++i)
        aArgs << QFile::decodeName(argv[i]);
    HeadlessOptions options;
    QString strError;
    if (!ParseHeadlessOptions(aArgs, options, &strError)) {
        std::fprintf(stderr, "velmora: %s\n%s(velmora --help tells more)\n", qPrintable(strError),
                     qPrintable(HeadlessUsage().section(u'\n', 0, 0) + u'\n'));
        return HEADLESS_USAGE;
    }
    if (options.bHelp) {
        std::fputs(qPrintable(HeadlessUsage()), stdout);
        return HEADLESS_OK;
    }

    // QCoreApplication keeps a reference to this count, so it is declared first and outlives app.
    int nQtArgc = argc;
    QCoreApplication app(nQtArgc, argv);

    // A reader of standard output that goes away must not end the program with
    // its clients still running; the writer drops its lines instead.
    std::signal(SIGPIPE, SIG_IGN);
    CLineWriter out(STDOUT_FILENO);
    // Declared after app and out, so it is destroyed before the application object and the writer
    // it refers to.
    CHeadlessRunner runner(options, out);
    QString strReason;
    if (!runner.Load(&strReason)) {
        std::fprintf(stderr, "Load File Error: %s: %s\n", qPrintable(options.strFile),
                     qPrintable(strReason));
        return HEADLESS_LOAD_ERROR;
    }
    return runner.Run();
}
