// Stand-in of the GPRS DTU server library: the centre only asks it to stop at exit and shows
// the text it leaves in the caller's 1024-byte buffer.
#include <cstring>

#if defined(_WIN32)
#define WCOMM_EXPORT __declspec(dllexport)
#else
#define WCOMM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" WCOMM_EXPORT int stop_net_service(char *buffer)
{
    static const char text[] = "DTU服务已停止";
    if (buffer) {
        std::strncpy(buffer, text, 1023);
        buffer[1023] = '\0';
    }
    return 0;
}
