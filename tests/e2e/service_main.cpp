// The headless communication service alone, for the end-to-end tests: the same runService
// that monitor_center --service runs, without linking the windows.
#include "ServiceMode.h"

int main(int argc, char **argv)
{
    return runService(argc, argv);
}
