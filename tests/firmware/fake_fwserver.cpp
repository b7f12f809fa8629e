// Stands in for winl2fwserver.exe where a test needs to choose the moment it ends: records its
// arguments, waits for a file named "go" in its working directory, then leaves result "0".

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char* argv[])
{
    {
        std::ofstream args("fwserver-args.txt");
        for (int i = 1; i < argc; ++i)
            args << argv[i] << '\n';
    }
    while (!std::filesystem::exists("go"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::ofstream result("winl2fwserver.tmp.part");
        result << "0\n";
    }
    std::filesystem::rename("winl2fwserver.tmp.part", "winl2fwserver.tmp");
    return 0;
}
