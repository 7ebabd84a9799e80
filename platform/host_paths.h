#pragma once

#include <QString>

// Where the Windows world of the programs lives on this machine. $VQ530_PREFIX (default
// ~/.vq530) plays the PC: drive C is $VQ530_PREFIX/drive_c, and COM port n (1 to 9) is
// $VQ530_PREFIX/dosdevices/comN where that exists, otherwise /dev/ttyS<n-1>. This is the only
// place where the programs read the environment.
namespace platform {

QString prefixRoot();
// "c:\vq530_4\arc\x.txt" -> "<prefix>/drive_c/vq530_4/arc/x.txt". Letter case of the drive
// is ignored; other drives map to "<prefix>/drive_<letter>".
QString hostPathOf(const QString& windowsPath);
QString comPortDevice(int portNumber);
// Makes COM port n stand for `devicePath` for the rest of the run, ahead of the mapping (a
// headless program given a device path on its command line); an empty path removes it.
void setComPortDevice(int portNumber, const QString& devicePath);
// Whether COM port n stands for a device given so, rather than for the mapping.
bool comPortDeviceIsGiven(int portNumber);

} // namespace platform
