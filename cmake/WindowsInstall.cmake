# Windows layout: filled in below.
