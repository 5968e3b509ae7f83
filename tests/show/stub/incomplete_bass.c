/* Five of the seven entry points: BASS_MusicPlay and BASS_ChannelGetPosition are missing. */
#include <stdint.h>

int BASS_ErrorGetCode(void) { return 0; }
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window) {
    (void)device, (void)freq, (void)flags, (void)window;
    return 1;
}
int BASS_Free(void) { return 1; }
int BASS_Start(void) { return 1; }
uint32_t BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags) {
    (void)mem, (void)file, (void)offset, (void)length, (void)flags;
    return 1;
}
