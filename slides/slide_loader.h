// Reads a 320 x 200, 256-colour BMP straight onto the mode 13h screen: its colour table into the
// palette (uploaded at once), then its rows, stored bottom-up, into the video window.
#ifndef SNDSHOW_SLIDES_SLIDE_LOADER_H
#define SNDSHOW_SLIDES_SLIDE_LOADER_H

// "0.BMP" to "9.BMP": the show sets the first character to the slide's digit.
extern char slide_name[6];
// The first slide's name and a colour table of zeros, as a fresh load of the program holds them.
void reset_slides();

// Ends the program when the file cannot be opened, leaving the screen in graphics mode.
void load_slide(const char* name);

#endif
