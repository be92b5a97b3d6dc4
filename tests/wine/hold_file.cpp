// Holds a file open the way a running program does (no FILE_SHARE_DELETE), for the tests
// under Wine:  hold_file PATH EVENT [SECONDS]
// Opens (or creates) PATH, sets EVENT_held, waits until EVENT is set (or SECONDS, default
// 60, have passed), closes the file, sets EVENT_done and exits.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::wstring path = argv[1], event = argv[2];
  DWORD seconds = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 60;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (event + L"_held").c_str());
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, (event + L"_done").c_str());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  SetEvent(held);
  WaitForSingleObject(release, seconds * 1000);
  CloseHandle(file);
  SetEvent(done);
  Sleep(200);  // keep the events alive until the waiter has seen them
  return 0;
}
