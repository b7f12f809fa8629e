// Installed as resources/ihcp_client.exe in front of the simulated one: appends each request it
// is given to requests.log in its working folder, then runs resources/ihcp_client.real on it.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string record = "----\n";
    if (FILE* f = std::fopen(argv[1], "rb")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            record.append(buffer, n);
        std::fclose(f);
    }
    // One write per request keeps parallel runs from interleaving.
    const int log = open("requests.log", O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
        if (write(log, record.data(), record.size()) < 0)
            std::perror("requests.log");
        close(log);
    }

    std::string real = argv[0];
    const size_t slash = real.rfind('/');
    real = (slash == std::string::npos ? std::string() : real.substr(0, slash + 1)) + "ihcp_client.real";
    argv[0] = real.data();
    execv(real.c_str(), argv);
    std::perror("ihcp_client.real");
    return 2;
}
