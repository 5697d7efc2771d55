#pragma once

// Shows the login dialog modally and returns once a user has logged in (Cancel and the fourth failed
// check end the program), then applies the user's type to the main window's administration items.
void ShowLogin();
