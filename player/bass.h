/* The music library's seven entry points (C linkage) and its error codes. */
#ifndef ZO3_PLAYER_BASS_H
#define ZO3_PLAYER_BASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define BASS_API __declspec(dllexport)
#else
#define BASS_API __attribute__((visibility("default")))
#endif

/* Error codes, as BASS_ErrorGetCode reports the last call's outcome. */
#define BASS_OK 0              /* the last call succeeded */
#define BASS_ERROR_MEM 1       /* out of memory */
#define BASS_ERROR_FILEOPEN 2  /* the module file cannot be opened or read */
#define BASS_ERROR_DRIVER 3    /* the audio system cannot start (no usable driver) */
#define BASS_ERROR_DEVICE 4    /* no such output device, or it cannot be opened */
#define BASS_ERROR_ALREADY 5   /* BASS_Init called twice without BASS_Free */
#define BASS_ERROR_INIT 6      /* BASS_Init has not succeeded */
#define BASS_ERROR_HANDLE 7    /* not the handle of the loaded music */
#define BASS_ERROR_FORMAT 8    /* the data is not a module the decoder understands */
#define BASS_ERROR_ILLPARAM 9  /* an argument is out of range */

/* BASS_MusicLoad flags; other bits are accepted and ignored. */
#define BASS_MUSIC_LOOP 4 /* play the song again from its start when it ends */

/* Last error code of this thread's last call. */
BASS_API int BASS_ErrorGetCode(void);
/* Opens output device `device` (-1 the default, n >= 1 the n-th) at `freq` Hz; `flags` and `window` are unused. Non-zero on success. */
BASS_API int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window);
/* Stops output, frees the music and closes the device. */
BASS_API int BASS_Free(void);
/* Starts the output device; music that plays is heard from now on. */
BASS_API int BASS_Start(void);
/* Loads a module from memory (`mem` non-zero: `file` points at data, `length` bytes from `offset`) or from the file path `file` (`length` 0: to its end). Replaces a music already loaded. Returns its handle, 0 on failure. */
BASS_API uint32_t BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags);
/* Starts the music from its start; music already playing goes on as it is. */
BASS_API int BASS_MusicPlay(uint32_t handle);
/* Order (low 16 bits) and row (high 16 bits) of the music being heard now; 0xFFFFFFFF on error. */
BASS_API uint32_t BASS_ChannelGetPosition(uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif
