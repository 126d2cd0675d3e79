#pragma once

#include <spawn.h>

// The file actions and attributes of one posix_spawn call, released whatever
// way the call ends.
class CSpawnSetup
{
public:
    CSpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~CSpawnSetup()
    {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    CSpawnSetup(const CSpawnSetup &) = delete;
    CSpawnSetup &operator=(const CSpawnSetup &) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};
