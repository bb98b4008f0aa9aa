// Placeholder unit for a folder whose sources have not been written yet.
