#include "app/VelmoraApp.h"
#include "headless/HeadlessOptions.h"
#include "headless/RunHeadless.h"

int main(int argc, char **argv)
{
    // Decided before any GUI application object exists: the headless mode must
    // run where there is no display.
    if (WantsHeadless(argc, argv))
        return RunHeadless(argc, argv);
    CVelmoraApp app(argc, argv);
    if (!app.InitInstance())
        return 1;
    return app.exec();
}
