-- The effects exchange as the client relies on it: tables, the four stored functions and
-- a few helper tables behind them. The least-privilege login is made by the test fixture.
CREATE DATABASE qorvexdb CHARACTER SET utf8mb4;
USE qorvexdb;

CREATE TABLE effects_t (
  effectID INT AUTO_INCREMENT PRIMARY KEY,
  name VARCHAR(60),
  description VARCHAR(255),
  creatorID INT NOT NULL DEFAULT 0,
  xml MEDIUMTEXT,
  avgrating FLOAT NOT NULL DEFAULT 0,
  price FLOAT NOT NULL DEFAULT 0,
  isDemo TINYINT(1) NOT NULL DEFAULT 0,
  creationTime TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),
  forApp INT NOT NULL DEFAULT 0,
  packID INT NOT NULL DEFAULT 0,
  keyWords VARCHAR(200),
  category VARCHAR(60),
  genre VARCHAR(60),
  numRatings INT NOT NULL DEFAULT 0,
  numApplied INT NOT NULL DEFAULT 0
);

CREATE TABLE eximages_t (
  imageID INT AUTO_INCREMENT PRIMARY KEY,
  effectID INT NOT NULL,
  beforeImage MEDIUMBLOB,
  afterImage MEDIUMBLOB
);

CREATE TABLE genres_t (genreName VARCHAR(60));
CREATE TABLE categories_t (catName VARCHAR(60));
CREATE TABLE product_ratings_t (raterID INT, productID INT, rating INT);
CREATE TABLE users_t (userID INT PRIMARY KEY, screenName VARCHAR(60));
CREATE TABLE products_t (productID INT PRIMARY KEY, avgrating FLOAT);

DELIMITER //
CREATE FUNCTION getScreenName(id INT) RETURNS VARCHAR(60) READS SQL DATA
BEGIN
  DECLARE n VARCHAR(60);
  SELECT screenName INTO n FROM users_t WHERE userID = id LIMIT 1;
  RETURN n;
END//
CREATE FUNCTION addUserProductRating(rater INT, product INT, stars INT) RETURNS INT MODIFIES SQL DATA
BEGIN
  INSERT INTO product_ratings_t (raterID, productID, rating) VALUES (rater, product, stars);
  RETURN 1;
END//
CREATE FUNCTION updateUserProductRating(rater INT, product INT, stars INT) RETURNS INT MODIFIES SQL DATA
BEGIN
  UPDATE product_ratings_t SET rating = stars WHERE raterID = rater AND productID = product;
  RETURN 1;
END//
CREATE FUNCTION updateProductRating(product INT, average FLOAT) RETURNS INT MODIFIES SQL DATA
BEGIN
  INSERT INTO products_t (productID, avgrating) VALUES (product, average)
    ON DUPLICATE KEY UPDATE avgrating = average;
  RETURN 1;
END//
DELIMITER ;
