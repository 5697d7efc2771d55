#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Root opens every file whatever its mode. While a hold lives, the calling thread opens files as any
// other user would: its file-access overrides are out of its effective set, and come back at the end.
// For a user other than root it changes nothing.
class ModeBitsHold
{
public:
    ModeBitsHold()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_held = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ModeBitsHold()
    {
        if (m_held)
            syscall(SYS_capset, &m_header, m_saved);
    }
    ModeBitsHold(const ModeBitsHold&) = delete;
    ModeBitsHold& operator=(const ModeBitsHold&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_held = false;
};
