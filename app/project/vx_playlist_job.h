// The playlist job of the application: a new project with one data track
// whose root holds the music files of an M3U playlist and its cleaned copy.
#pragma once

class VXApp;

// Asks for the playlist and the cleaned copy (two file dialogs), reads the
// playlist in the layout the settings choose and opens the project through
// app, marked modified; true when the project was made.
bool ImportPlaylistProject(VXApp& app);
