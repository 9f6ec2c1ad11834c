#include <windows.h>

// The library starts nothing when loaded and stops nothing when unloaded:
// all imaging work happens inside each CreateCamera call.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
