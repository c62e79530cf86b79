// The process entry: the application object was constructed during static
// initialisation; its exit code becomes the process's.
#include "framework/application.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    return AfxWinMain(instance);
}
