/* Preloaded into a test child: a name lookup for any host under ".invalid" hangs for 30 s,
   as on a machine whose DNS server never answers. It first creates the file named by
   COPLAN_RESOLVER_ENTERED, so the test knows the lookup has begun. Other names resolve
   as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum
{
    HANG_SECONDS = 30
};

static int endsWith (const char* text, const char* suffix)
{
    const size_t length = strlen (text), suffixLength = strlen (suffix);
    return length >= suffixLength && strcmp (text + length - suffixLength, suffix) == 0;
}

int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    if (node != NULL && endsWith (node, ".invalid"))
    {
        const char* marker = getenv ("COPLAN_RESOLVER_ENTERED");

        if (marker != NULL)
        {
            const int fd = open (marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

            if (fd >= 0)
                close (fd);
        }

        sleep (HANG_SECONDS);
        return EAI_AGAIN;
    }

    typedef int (*Real) (const char*, const char*, const struct addrinfo*, struct addrinfo**);
    const Real real = (Real) dlsym (RTLD_NEXT, "getaddrinfo");
    return real (node, service, hints, result);
}
