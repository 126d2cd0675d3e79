#pragma once

#include <spawn.h>

// The file actions and attributes of one posix_spawn call, released whatever
// way the call ends.
class CSpawnSetup
{
public:
    CSpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
    }
    ~CSpawnSetup()
    {
        posix_spawnattr_destroy(&m_attr);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    CSpawnSetup(const CSpawnSetup &) = delete;
    CSpawnSetup &operator=(const CSpawnSetup &) = delete;

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};
